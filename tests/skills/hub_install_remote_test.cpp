// Installing a hub skill on a remote host (the test sshd's account, its
// runtime tool the recording fake): the attempts on one SSH session, and no
// folder fallback.

#include <gtest/gtest.h>

#include <sstream>

#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/hub_install.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Each install attempt notes the SSH connection it ran on (client address and port).
constexpr const char* kNoteSession = "echo \"$SSH_CONNECTION\" >> \"$FAKE_TOOL_DIR/sessions\"\n";

// Fixture for installs over SSH. The account lock comes first, so it is held before the fake tool
// is constructed and until after it is destroyed.
class RemoteHubInstall : public testing::Test {
 protected:
  // Returns one line for each noted attempt, in the order they ran. The tool's state folder is
  // given relative to the account's home, hence the prefix.
  std::vector<std::string> sessions() const {
    std::vector<std::string> lines;
    std::istringstream text(test::read_file(test::test_sshd().home + "/" + tool_.state() + "/sessions"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  test::AccountLock account_;
  test::ScratchEnvironment env_;
  test::RemoteFakeTarnwick tool_;
};

TEST_F(RemoteHubInstall, TheRetriesRunOnTheInstallsOwnSession) {
  // The wording on stderr, in capitals here, is what leads to the further attempts. `--force`
  // fails as well, so `--update` gets its turn.
  tool_.answer("skills install s", {.run = std::string(kNoteSession) + "echo 'Skill ALREADY INSTALLED' >&2; exit 1\n"});
  tool_.answer("skills install s --force", {.run = std::string(kNoteSession) + "echo 'no force' >&2; exit 1\n"});
  tool_.answer("skills install s --update", {.run = std::string(kNoteSession) + "echo updated\n"});
  // The skill is listed but disabled, so the answer says `installed: false` and uses the message
  // about refreshing the list, although the last attempt succeeded.
  tool_.answer("skills check --json", {.out = R"({"disabled":["s"]})"});

  auto answer = install_morvane_skill_impl({.slug = " s ", .display_name = "Shown", .remote = test::key_connection()});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(encode(*answer).dump(),
            R"({"slug":"s","displayName":"Shown","installed":false,"message":"Install command completed. Start a new Tarnwick session to refresh the skill list if needed."})");
  EXPECT_EQ(tool_.calls(), (Calls{{"skills", "install", "s"},
                                  {"skills", "install", "s", "--force"},
                                  {"skills", "install", "s", "--update"},
                                  {"skills", "check", "--json"}}));
  auto seen = sessions();
  // Three lines for four calls: the final check does not note its connection.
  ASSERT_EQ(seen.size(), 3u);
  // Without this, three empty lines would pass as one shared session.
  EXPECT_FALSE(seen[0].empty());
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

TEST_F(RemoteHubInstall, FailedAttemptsFailEvenWithALocalFolder) {
  // On this machine such a folder turns failed attempts into a success. For a remote host the
  // local folder says nothing, so it must be ignored.
  fs::create_directories(env_.home() / ".tarnwick/workspace/skills/s");
  tool_.answer("skills install s", {.err = "s already exists\n", .exit = 1});
  tool_.answer("skills install s --force", {.err = "no\n", .exit = 1});
  tool_.answer("skills install s --update", {.err = "no\n", .exit = 1});
  auto answer = install_morvane_skill_impl({.slug = "s", .remote = test::key_connection()});
  ASSERT_FALSE(answer);
  // The error is that of the first attempt; the later ones just said `no`.
  EXPECT_EQ(answer.error(), "remote tarnwick command failed (exit code: 1). s already exists");
  EXPECT_EQ(tool_.calls().size(), 3u);
}

// The connection has no host either, yet the first error concerns the slug, so the slug is checked
// before the connection. With a valid slug, the missing host is reported.
TEST_F(RemoteHubInstall, AnOptionLikeSlugIsRefusedBeforeAnySession) {
  RemoteTarnwickConnectionRequest nowhere{.host = "", .username = ""};
  auto answer = install_morvane_skill_impl({.slug = " -x ", .remote = nowhere});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "skill slug must not begin with '-'");

  auto no_host = install_morvane_skill_impl({.slug = "s", .remote = nowhere});
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error(), "remote host is required");
  EXPECT_TRUE(tool_.calls().empty());
}

}  // namespace
}  // namespace studio
