// The hub tool's bootstrap on a remote host (the test sshd's account): a
// recording fake npm in ~/bin whose "install -g morvane" puts the fake tool
// there as `morvane`; the host's real npm is never reached.

#include <gtest/gtest.h>

#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/morvane_tool.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using test::test_sshd;
using Calls = std::vector<std::vector<std::string>>;

// Checks the three outcomes of ensure_remote_morvane_cli_installed: false when the host already
// has the tool, true after an npm install, and an error text otherwise. The tests share one real
// account reached over ssh, so the fixture locks that account and clears the tool and the fake
// uname around each test. A test sets up the account, makes the call, and compares both the result
// and the npm calls that were recorded.
class RemoteMorvane : public testing::Test {
 protected:
  // Clearing before the test as well covers a run that was aborted: a leftover tool would turn an
  // expected install into "already there", and a leftover uname would change the reported
  // platform.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  void clear() {
    for (const char* path : {"bin/morvane", "bin/.fake-morvane", "bin/uname"}) test::remove_account_path(path);
  }
  RemoteTarnwickConnectionRequest password_connection() const {
    const auto& sshd = test_sshd();
    return {sshd.host, sshd.port, sshd.user, "password", sshd.password, std::nullopt};
  }
  bool host_has(const std::string& path) const {
    return std::filesystem::exists(std::filesystem::path(test_sshd().home) / path);
  }

  // Declared first, so it is constructed before npm_ and destroyed after it; the lock covers the
  // fake's whole lifetime.
  test::AccountLock account_;  // ~/bin is shared by every sshd test
  test::ScratchEnvironment env_;
  test::RemoteFakeTool npm_{"npm"};
};

TEST_F(RemoteMorvane, AHostWithTheToolInstallsNothing) {
  test::RemoteFakeTool morvane("morvane");
  auto installed = ensure_remote_morvane_cli_installed(test::key_connection());
  ASSERT_TRUE(installed) << installed.error();
  // False means that nothing had to be installed, not that the call failed; failures arrive as an
  // error.
  EXPECT_FALSE(*installed);
  EXPECT_TRUE(npm_.calls().empty());
}

TEST_F(RemoteMorvane, NpmInstallsTheToolOnAHostWithoutIt) {
  test::give_fake_npm_packages(npm_, test_sshd().home + "/bin", {"morvane"});
  auto installed = ensure_remote_morvane_cli_installed(password_connection());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(*installed);
  EXPECT_EQ(npm_.calls(), (Calls{{"install", "-g", "morvane"}}));
  EXPECT_TRUE(host_has("bin/morvane"));
}

TEST_F(RemoteMorvane, AMacHostGoesTheSameWayAndWindowsIsRefused) {
  test::give_fake_npm_packages(npm_, test_sshd().home + "/bin", {"morvane"});
  test::write_account_file("bin/uname", "#!/bin/sh\necho Darwin\n", 0755);
  auto installed = ensure_remote_morvane_cli_installed(test::key_connection());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(*installed);

  // Without this the second call would meet the tool installed above, and could end as "already
  // there".
  test::remove_account_path("bin/morvane");
  test::write_account_file("bin/uname", "#!/bin/sh\necho Windows_NT\n", 0755);
  installed = ensure_remote_morvane_cli_installed(test::key_connection());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "remote windows Morvane bootstrap is not supported in this flow.");
  // The log spans both calls, so the single entry belongs to the Darwin run and the refused one
  // never started npm.
  EXPECT_EQ(npm_.calls(), (Calls{{"install", "-g", "morvane"}}));
}

TEST_F(RemoteMorvane, NpmFailuresSayWhatNpmSaid) {
  struct Case {
    const char* label;
    FakeAnswer npm;
    std::string error;
  };
  // The exit 243 case shows how the text is built: colour codes and outer blanks go, then stdout
  // and stderr are joined by a newline. The last case exits 0, so its error can only come from
  // looking for the tool again after the install.
  const Case cases[] = {
      {"exit 1 without output", {.exit = 1}, "failed to install morvane CLI on the remote target automatically."},
      {"exit 243 with both streams", {.out = " \x1b[31mnpm ERR!\x1b[0m code EACCES \n", .err = "permission denied\n", .exit = 243},
       "failed to install morvane CLI on the remote target automatically. npm ERR! code EACCES\npermission denied"},
      {"success without the tool", {.out = "up to date\n"},
       "morvane CLI installation finished on the remote target, but the command is still unavailable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fake per case keeps the recorded calls apart, so the check below sees this case's install
    // alone.
    test::RemoteFakeTool npm("npm");
    npm.answer("install -g morvane", c.npm);
    auto installed = ensure_remote_morvane_cli_installed(test::key_connection());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(npm.calls(), (Calls{{"install", "-g", "morvane"}}));
  }
}

}  // namespace
}  // namespace studio
