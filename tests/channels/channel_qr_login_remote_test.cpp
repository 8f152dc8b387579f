// The QR sign-in and the logout of a channel on a real SSH host, through
// studio-invoke with password sign-in: the host's fake runtime tool gets the
// gateway call, and the answer is read from what it printed there.

#include <gtest/gtest.h>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/process.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Drives the start, wait and logout commands through studio-invoke against the test sshd and
// compares whole answer lines. A request carries the connection; the fake tool in the host account
// replies only as scripted and logs its arguments, so the tests can tell a call that failed on the
// host from one that never got there. Each scripted command line must match what the program
// sends, timeouts included.
json password_connection() {
  const auto& sshd = test::test_sshd();
  return {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
          {"authMethod", "password"}, {"password", sshd.password}};
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

// Runs the program once and returns its standard output, less one line feed. Errors are printed
// there as well, so successes and failures are compared the same way and the exit status is not
// looked at.
std::string call(const std::string& command, const json& request) {
  auto result = test::run_program({STUDIO_INVOKE_PATH, command, json{{"request", request}}.dump()});
  std::string line = result.out;
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

class RemoteChannelQrLogin : public testing::Test {
 protected:
  // The fake is declared last, so it is installed after the lock is built and removed before the
  // lock is destroyed.
  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  test::RemoteFakeTarnwick fake_;
};

TEST_F(RemoteChannelQrLogin, LogoutClearsTheSessionOnTheHost) {
  // The scripted line has the trimmed id, so it matches only if " telegram " was cleaned before
  // the call. The channel in the reply is trimmed as well and replaces the requested id in the
  // answer.
  fake_.answer(R"(gateway call --json --timeout 25000 --params {"channel":"telegram"} channels.logout)",
               {.out = R"({"cleared":true,"channel":" tg-main "})"});
  EXPECT_EQ(call("logout_tarnwick_channel", {{"providerId", " telegram "}, {"remote", password_connection()}}),
            R"({"ok":{"providerId":"tg-main","cleared":true,"message":"Channel session cleared."}})");
  EXPECT_EQ(fake_.calls(), (Calls{{"gateway", "call", "--json", "--timeout", "25000", "--params",
                                   R"({"channel":"telegram"})", "channels.logout"}}));
}

TEST_F(RemoteChannelQrLogin, StartAndWaitRunOnTheHostAndAFailedWaitSaysSo) {
  // With no timeoutMs in the request the wait is 35000, and the tool gets 15000 more, hence 50000.
  // The log line before the JSON has to be skipped, and the apostrophe in the session key comes
  // back intact.
  fake_.answer(R"(gateway call --json --timeout 50000 --params {"force":true,"timeoutMs":35000} web.login.start)",
               {.out = "[gateway] ready\n{\"result\":{\"qrDataUrl\":\"data:image/png;base64,QQ\",\"sessionKey\":\"s'1\"}}"});
  EXPECT_EQ(call("start_tarnwick_channel_qr_login",
                 {{"providerId", "whatsapp"}, {"force", true}, {"remote", password_connection()}}),
            R"({"ok":{"providerId":"whatsapp","qrDataUrl":"data:image/png;base64,QQ","sessionKey":"s'1",)"
            R"("message":"QR login started."}})");
  // Here the default wait is 120000, so the tool gets 135000. The key's apostrophe now travels to
  // the host inside the parameters and must not end the shell's quoting. The tool prints nothing,
  // which leaves only the exit code to report.
  fake_.answer(R"(gateway call --json --timeout 135000 --params {"sessionKey":"s'1","timeoutMs":120000} web.login.wait)",
               {.exit = 1});
  EXPECT_EQ(call("wait_tarnwick_channel_qr_login",
                 {{"providerId", "whatsapp"}, {"sessionKey", "s'1"}, {"remote", password_connection()}}),
            error("remote gateway call failed (exit code: 1)"));
  EXPECT_EQ(fake_.calls().size(), 2u);
}

TEST_F(RemoteChannelQrLogin, RefusalsAndSignInFailuresRunNothingOnTheHost) {
  json wrong_password = password_connection();
  wrong_password["password"] = "not-the-password";
  struct Case {
    const char* command;
    json request;
    std::string answer;
  };
  // The first three are refused on the request alone: a slash in the id, a provider without QR
  // sign-in, a blank host. The last has a valid request and fails at the sign-in, still before a
  // command can run.
  const Case cases[] = {
      {"logout_tarnwick_channel", {{"providerId", "a/b"}, {"remote", password_connection()}},
       error("providerId contains unsupported characters")},
      {"start_tarnwick_channel_qr_login", {{"providerId", "WhatsApp"}, {"remote", password_connection()}},
       error("provider 'WhatsApp' does not support in-app QR binding")},
      {"logout_tarnwick_channel", {{"providerId", "telegram"}, {"remote", {{"host", " "}, {"username", "u"}}}},
       error("remote host is required")},
      {"logout_tarnwick_channel", {{"providerId", "telegram"}, {"remote", wrong_password}},
       error("ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(call(c.command, c.request), c.answer);
  }
  // One check after the loop covers all the rows, since the log would keep a call from any of
  // them.
  EXPECT_TRUE(fake_.calls().empty());
}

}  // namespace
}  // namespace studio
