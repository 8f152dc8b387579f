// Missing system tools installed on a remote host (the test sshd's account,
// which is not root): a recording fake `brew` in its ~/bin is found before
// any real package manager, so no test reaches apt-get or sudo.

#include <gtest/gtest.h>

#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/skill_dependencies.hpp"

namespace studio {
namespace {

using test::test_sshd;

// Runs auto_install_remote_missing_skill_dependencies against the shared account. Requirement
// strings are reduced to tool names, the absent ones are installed through brew, and each is
// looked for again afterwards. Every test writes its own fake brew, whose log shows what was run
// and in what order, and compares that log with the returned names or error text.
class RemoteDependencies : public testing::Test {
 protected:
  void TearDown() override {
    // A leftover uv would count as present in the next test, which would then install nothing.
    for (const char* path : {"bin/brew", "bin/uv", "brew.log"}) test::remove_account_path(path);
  }
  void install_brew(const std::string& body) {
    // Starts an empty record, so a test that swaps brew halfway sees only the runs of the second
    // one.
    test::remove_account_path("brew.log");
    test::write_account_file(
        "bin/brew", "#!/bin/sh\necho \"$* auto-update-off=${HOMEBREW_NO_AUTO_UPDATE:-}\" >> \"$HOME/brew.log\"\n" + body,
        0755);
  }
  std::string brew_log() const { return test::read_file(test_sshd().home + "/brew.log"); }
  RemoteTarnwickConnectionRequest password_connection() const {
    const auto& sshd = test_sshd();
    return {sshd.host, sshd.port, sshd.user, "password", sshd.password, std::nullopt};
  }

  test::AccountLock account_;  // ~/bin is shared by every sshd test
  test::ScratchEnvironment env_;
};

TEST_F(RemoteDependencies, InstallsWhatIsMissingAndLeavesWhatIsThere) {
  // brew is called as "install uv", so $2 is the tool's name; an empty script in ~/bin is enough
  // for it to be found afterwards.
  install_brew("printf '#!/bin/sh\\n' > \"$HOME/bin/$2\"; chmod 755 \"$HOME/bin/$2\"\n");
  auto installed = auto_install_remote_missing_skill_dependencies(password_connection(), {"bins: uv, sh"});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, (std::vector<std::string>{"uv"}));
  EXPECT_EQ(brew_log(), "install uv auto-update-off=1\n");
}

TEST_F(RemoteDependencies, AToolOutsideTheListFailsWithoutAnyPackageManagerRun) {
  install_brew("exit 0\n");
  auto installed = auto_install_remote_missing_skill_dependencies(password_connection(), {"bins: zz-none"});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "missing requirements: bins: zz-none");
  EXPECT_EQ(brew_log(), "");
}

TEST_F(RemoteDependencies, FailuresOfTheManagerAndStillAbsentToolsSayWhich) {
  install_brew("echo 'downloading'\necho 'Error: no bottle' >&2\nexit 1\n");
  // Both names are absent, but the first failure ends the call: the log shows no attempt at
  // ffmpeg. The error joins brew's stdout and stderr in that order.
  auto installed = auto_install_remote_missing_skill_dependencies(test::key_connection(), {"anyBins: uv, ffmpeg"});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "remote dependency install failed for 'uv'. downloading\nError: no bottle");
  EXPECT_EQ(brew_log(), "install uv auto-update-off=1\n");

  install_brew("exit 0\n");  // claims success, installs nothing
  installed = auto_install_remote_missing_skill_dependencies(test::key_connection(), {"bins: uv", "bins: ffmpeg"});
  ASSERT_FALSE(installed);
  // An exit code of 0 does not stop the work, so both tools are tried, and those still absent are
  // gathered from the two requirements into one list.
  EXPECT_EQ(installed.error(), "missing requirements: bins: uv, ffmpeg");
  EXPECT_EQ(brew_log(), "install uv auto-update-off=1\ninstall ffmpeg auto-update-off=1\n");
}

TEST_F(RemoteDependencies, ASessionThatCannotSignInEndsTheCall) {
  install_brew("exit 0\n");
  auto wrong = password_connection();
  // Only the password is wrong; host, port and user still reach the real server, so the failure
  // comes from signing in and not from connecting.
  wrong.password = "not-the-password";
  auto installed = auto_install_remote_missing_skill_dependencies(wrong, {"bins: uv"});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
  // Nothing to connect for: no names, no session.
  auto none = auto_install_remote_missing_skill_dependencies(wrong, {"env: K"});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(brew_log(), "");
}

}  // namespace
}  // namespace studio
