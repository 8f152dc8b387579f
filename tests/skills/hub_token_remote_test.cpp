// The hub token on a remote host (the test sshd's account): the probe of the
// tool's configuration files, the tool's `whoami`, and the save through the
// tool's sign-in with the token as one quoted argument.

#include <gtest/gtest.h>

#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/hub_token.hpp"

namespace studio {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The paths below belong to a real account that outlives the test, so they are cleared on both
// sides: before, in case an earlier run stopped halfway, and after, so that other tests do not
// find a tool or token here.
class RemoteMorvaneToken : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Covers the fake tools, the cases kept beside them, and both configuration folders that the
  // tests write to. A test that writes somewhere else in the account has to add its path here.
  void clear() {
    for (const char* path : {"bin/morvane", "bin/.fake-morvane", "bin/npm", "bin/.fake-npm", ".config/morvane",
                             "Library/Application Support/morvane"})
      test::remove_account_path(path);
  }
  // An error is turned into text, so a failed comparison shows what went wrong on the host.
  std::string status(const RemoteTarnwickConnectionRequest& remote) {
    auto answer = load_morvane_token_status({.remote = remote});
    if (!answer) return "error: " + answer.error();
    return encode(*answer).dump();
  }

  test::AccountLock account_;  // ~/bin and ~/.config are shared by every sshd test
  test::ScratchEnvironment env_;
};

TEST_F(RemoteMorvaneToken, WithoutTheToolTheFirstConfigFileTells) {
  test::write_account_file(".config/morvane/config.json", R"({"token":"t"})");
  EXPECT_EQ(status(test::key_connection()),
            R"({"cliAvailable":false,"configured":true,"accountLabel":null,"message":"Morvane token already configured."})");

  // Only the first file the probe finds is read.
  test::write_account_file("Library/Application Support/morvane/config.json", R"({"other":1})");
  // The file in `.config` still holds its token, yet the answer is not configured. The Mac folder
  // is therefore probed first, and its file without a token ends the search. The local lookup
  // differs: there a file without a token gives way to the next one.
  EXPECT_EQ(status(test::key_connection()),
            R"({"cliAvailable":false,"configured":false,"accountLabel":null,"message":"No saved Morvane token detected."})");
}

TEST_F(RemoteMorvaneToken, TheToolsWhoamiDecides) {
  test::RemoteFakeTool morvane("morvane");
  // A failing `whoami` supplies the message itself: standard output, then standard error, each
  // trimmed and joined by a line break.
  morvane.answer("whoami", {.out = "Not logged in\n", .err = " see login \n", .exit = 1});
  EXPECT_EQ(status(test::key_connection()),
            R"({"cliAvailable":true,"configured":false,"accountLabel":null,"message":"Not logged in\nsee login"})");

  // The earlier case answers the same arguments, so it has to go before `whoami` can succeed. The
  // account is then the first line that is not blank, here `dave`.
  morvane.clear_cases();
  morvane.answer("whoami", {.out = "\n  dave \nmore\n"});
  EXPECT_EQ(status(test::key_connection()),
            R"({"cliAvailable":true,"configured":true,"accountLabel":"dave","message":"Morvane token already configured. dave"})");
}

TEST_F(RemoteMorvaneToken, SavesATokenWithAQuoteAsOneArgument) {
  test::RemoteFakeTool morvane("morvane");
  // A case is chosen by the arguments joined with spaces. That alone could not tell one argument
  // from two, so the recorded calls are compared argument by argument below.
  morvane.answer("login --token it's --no-browser", {.out = "Token stored\n"});
  morvane.answer("whoami", {.out = "bob\n"});
  const auto& sshd = test::test_sshd();
  // The driver takes the connection as JSON, so the request is built by the library, which also
  // escapes the line breaks in the key text.
  nlohmann::json remote = {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
                           {"authMethod", "ssh"}, {"sshPrivateKey", sshd.key_text}};
  nlohmann::json args = {{"request", {{"token", "it's"}, {"remote", remote}}}};
  auto run = test::run_program({STUDIO_INVOKE_PATH, "save_morvane_token", args.dump()});
  EXPECT_EQ(run.out,
            R"({"ok":{"configured":true,"accountLabel":"bob","message":"Morvane token already configured. bob"}})"
            "\n");
  // The quote has passed through the host's shell and arrived as part of one argument. With plain
  // single quotes around it, `it's` would have ended the quoting early.
  EXPECT_EQ(morvane.calls(), (Calls{{"login", "--token", "it's", "--no-browser"}, {"whoami"}}));
  // The token must not turn up in what the driver writes to standard error.
  EXPECT_EQ(run.err.find("it's"), std::string::npos);
}

TEST_F(RemoteMorvaneToken, ARefusedSignInSaysWhatTheToolSaid) {
  test::RemoteFakeTool morvane("morvane");
  // The case is written for `bad` without blanks, so it matches only if the token is trimmed
  // before it is passed on.
  morvane.answer("login --token bad --no-browser", {.out = "Invalid token\n", .err = "\x1b[31mdenied\x1b[0m\n", .exit = 1});
  auto saved = save_morvane_token({.token = " bad ", .remote = test::key_connection()});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to save Morvane token on remote host. Invalid token\ndenied");
  // After a refused sign-in the status is not asked for: there is no `whoami` among the calls.
  EXPECT_EQ(morvane.calls(), (Calls{{"login", "--token", "bad", "--no-browser"}}));
}

TEST_F(RemoteMorvaneToken, SavingInstallsTheToolOnTheHostFirst) {
  test::RemoteFakeTool npm("npm");
  // The fake npm puts a `morvane` into the account's `~/bin` when asked to install it, so the
  // sign-in that follows has a tool to run.
  test::give_fake_npm_packages(npm, test::test_sshd().home + "/bin", {"morvane"});
  // The installed copy keeps its cases beside it, in ~/bin/.fake-morvane.
  test::write_account_file("bin/.fake-morvane/cases/login/argv", "login --token t2 --no-browser");
  auto saved = save_morvane_token({.token = "t2", .remote = test::key_connection()});
  ASSERT_TRUE(saved) << saved.error();
  // No file holds a token and `whoami` has no case: the sign-in's own words remain.
  EXPECT_EQ(encode(*saved).dump(),
            R"({"configured":false,"accountLabel":null,"message":"Morvane CLI was installed automatically on the current target and the token was saved."})");
  // The host had no `morvane`, so there is exactly one install, made before the sign-in.
  EXPECT_EQ(npm.calls(), (Calls{{"install", "-g", "morvane"}}));
}

TEST_F(RemoteMorvaneToken, ABlankTokenOpensNoSession) {
  // No session could be opened with an empty host. Getting the token's error and not a connection
  // error shows that the blank token is refused first.
  RemoteTarnwickConnectionRequest nowhere{.host = "", .username = ""};
  auto saved = save_morvane_token({.token = " \t", .remote = nowhere});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Morvane token is required.");
}

}  // namespace
}  // namespace studio
