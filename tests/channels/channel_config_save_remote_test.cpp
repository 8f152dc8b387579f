// Saving a channel's settings on a real SSH host (the throwaway sshd): the
// host's fake runtime tool gets `channels add`, the host's configuration file
// gets the channel, and nothing local is touched.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;
using test::mode_of;
using test::read_file;
using test::test_sshd;

// Runs the save command against the test sshd with password sign-in and checks both ends: the
// arguments the fake tool logged there, and the files in the account's .tarnwick folder. The
// sshd's home is reachable as a local path, so the tests read the host's files directly instead of
// over SSH. The fixture clears that folder around each test, which is what makes an absent file, a
// null backupPath or exactly one backup meaningful.
json password_connection() {
  const auto& sshd = test_sshd();
  return {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
          {"authMethod", "password"}, {"password", sshd.password}};
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

class RemoteChannelConfigSave : public testing::Test {
 protected:
  // A configuration left in the account by an earlier run would turn the first save into a merge
  // with a backup, so the null backupPath and the exact file contents need this removal.
  void SetUp() override { test::remove_account_path(".tarnwick"); }
  void TearDown() override { test::remove_account_path(".tarnwick"); }

  fs::path folder() const { return fs::path(test_sshd().home) / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const { return test::files_matching(folder().string(), "tarnwick.backup-*"); }
  test::ProcessResult save(const json& request) {
    return test::invoke("save_tarnwick_channel_config", json{{"request", request}}.dump());
  }

  // Declared before env_, so it is built first and destroyed last. As a fixture member it also
  // spans SetUp and TearDown, which delete from the shared account.
  test::AccountLock account_;  // ~/.tarnwick and ~/bin/tarnwick are the account's only copies
  test::ScratchEnvironment env_;
};

TEST_F(RemoteChannelConfigSave, RegistersAndWritesTheChannelOnTheHost) {
  test::RemoteFakeTarnwick fake;
  fake.answer_default({.out = "Added Telegram account.\n"});
  auto answer = save({{"providerId", "telegram"},
                      {"settings", json::array({{{"key", "botToken"}, {"value", "123:abc"}}})},
                      {"remote", password_connection()}});
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() +
                            R"(","backupPath":null,"providerId":"telegram"}})"
                            "\n");
  EXPECT_EQ(fake.calls(), (Calls{{"channels", "add", "--channel", "telegram", "--bot-token", "123:abc"}}));
  EXPECT_EQ(json::parse(read_file(config())),
            json::parse(R"({"channels":{"telegram":{"botToken":"123:abc","enabled":true}}})"));
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_TRUE(backups().empty());
  // env_.home() is the scratch home on the calling side; a folder there would mean the save had
  // also written locally.
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));

  // The second save finds the file: the host keeps its own backup copy.
  const std::string before = read_file(config());
  // The id loses its outer blanks but keeps the inner one. The apostrophe in the token has to
  // survive the host's shell, and mode has no flag, so it appears in the file but not in the call.
  answer = save({{"providerId", " my chan "},
                 {"settings", json::array({{{"key", "token"}, {"value", "it's"}}, {{"key", "mode"}, {"value", "x"}}})},
                 {"remote", password_connection()}});
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() + R"(","backupPath":")" + copies.front() +
                            R"(","providerId":"my chan"}})"
                            "\n");
  // The copy holds the bytes from before the second save, not the merged result.
  EXPECT_EQ(read_file(copies.front()), before);
  EXPECT_EQ(fake.calls().back(), (std::vector<std::string>{"channels", "add", "--channel", "my chan", "--token", "it's"}));
  EXPECT_EQ(json::parse(read_file(config())), json::parse(R"({"channels":{
      "my chan":{"enabled":true,"mode":"x","token":"it's"},
      "telegram":{"botToken":"123:abc","enabled":true}}})"));
}

TEST_F(RemoteChannelConfigSave, AHostWithoutTheToolStillGetsTheFile) {
  // No fake is installed in this test, so a tool left in the account's bin would otherwise be
  // found and run.
  test::remove_account_path("bin/tarnwick");
  auto answer = save({{"providerId", "signal"},
                      {"settings", json::array({{{"key", "account"}, {"value", "+15550001"}}})},
                      {"remote", password_connection()}});
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  EXPECT_EQ(json::parse(read_file(config())),
            json::parse(R"({"channels":{"signal":{"account":"+15550001","enabled":true}}})"));
}

TEST_F(RemoteChannelConfigSave, AHostThatCannotBeReachedFailsTheSave) {
  json wrong = password_connection();
  // Only the password differs, so the host still answers and it is the sign-in that fails.
  wrong["password"] = "not-the-password";
  auto answer = save({{"providerId", "telegram"}, {"settings", json::array()}, {"remote", wrong}});
  EXPECT_EQ(answer.out, error("ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password") + "\n");
  // SetUp removed the folder, so a file here could only come from this failed save.
  EXPECT_FALSE(fs::exists(config()));
}

}  // namespace
}  // namespace studio
