// The instance console on a remote host: the command under a login bash with
// a pseudo-terminal on the throwaway sshd, and what the interface receives.

#include <gtest/gtest.h>

#include "agents/instance_console.hpp"
#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::test_sshd;

// A pseudo-terminal gives the remote command a single stream, so what it writes to standard error
// can't be told from its output and stderr stays empty.
TEST(RemoteConsole, ErrorOutputArrivesMergedIntoTheOutput) {
  test::ScratchEnvironment env;
  const auto& sshd = test_sshd();
  // The connection is nested under remote beside the command, and the blanks around the command
  // are gone from the answer.
  ordered_json args{{"request",
                     {{"command", " echo e >&2; exit 4 "},
                      {"remote",
                       {{"host", sshd.host},
                        {"port", sshd.port},
                        {"username", sshd.user},
                        {"authMethod", "ssh"},
                        {"sshPrivateKey", sshd.key_text}}}}}};
  auto answer = invoke("execute_instance_command", args.dump());
  // A command that ends with 4 is still an answered request: the driver's status is 0 and the
  // command's own end is told by success and exitCode.
  ASSERT_EQ(answer.status, 0) << answer.out;
  auto ok = ordered_json::parse(answer.out).at("ok");
  EXPECT_EQ(ok.at("success"), false);
  EXPECT_EQ(ok.at("command"), "echo e >&2; exit 4");
  EXPECT_EQ(ok.at("shell"), "bash");
  EXPECT_EQ(ok.at("platform"), "linux");
  EXPECT_EQ(ok.at("exitCode"), 4);
  // The terminal turns each line feed into a carriage return and a line feed, so one echoed letter
  // arrives as "e\r\n".
  EXPECT_EQ(ok.at("stdout"), "e\r\n");
  EXPECT_EQ(ok.at("stderr"), "");
  EXPECT_EQ(ok.at("combinedOutput"), ok.at("stdout"));
  EXPECT_TRUE(ok.at("durationMs").is_number_unsigned());
}

TEST(RemoteConsole, TheCommandRunsAsTypedInALoginShell) {
  test::ScratchEnvironment env;
  struct Case {
    const char* command;
    bool success;
    std::optional<std::int32_t> exit_code;
    std::string output;
  };
  // The commands mix both kinds of quotes, double blanks and variables, so a layer that split or
  // expanded them on the way would change the output. The login case prints its word only when
  // bash reports a login shell. A shell killed by a signal has no exit code, which is an empty
  // optional and not a number.
  const Case cases[] = {
      {R"(echo 'a  b'; printf '%s\n' "it's" 'say "hi"')", true, 0, "a  b\r\nit's\r\nsay \"hi\"\r\n"},
      {R"(printf '%s|%s|%s' "$TERM" "$NO_COLOR" "$0")", true, 0, "dumb|1|bash"},
      {"shopt -q login_shell && echo login", true, 0, "login\r\n"},
      {"kill -9 $$", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto ran = execute_instance_command({c.command, key_connection()});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->success, c.success);
    EXPECT_EQ(ran->command, c.command);
    EXPECT_EQ(ran->platform, "linux");
    EXPECT_EQ(ran->exit_code, c.exit_code);
    EXPECT_EQ(ran->stdout_text, c.output);
    EXPECT_EQ(ran->stderr_text, "");
    EXPECT_EQ(ran->combined_output, c.output);
  }
}

TEST(RemoteConsole, AHostThatCannotBeReachedAnswersTheConnectionError) {
  test::ScratchEnvironment env;
  // The address is on the loopback range, where a closed port refuses at once instead of timing
  // out. The saved port 1 is tried first and the usual ones after it, so the message names the
  // last port, 22022. The test needs all four to be closed on that address.
  auto unreachable = key_connection();
  unreachable.host = " 127.0.0.2 ";
  unreachable.port = 1;
  auto ran = execute_instance_command({"echo hi", unreachable});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(),
            "failed to connect to 127.0.0.2:22022: Connection refused (os error 111) Tried SSH ports: 1, 22, 2222, "
            "22022. Verify that the saved port is the SSH port and that the server is exposing OpenSSH on that port.");

  // This host is reached, so the error comes from the sign-in and no other ports are listed.
  auto refused = key_connection();
  refused.auth_method = "password";
  refused.password = "not-the-password";
  ran = execute_instance_command({"echo hi", refused});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
}

}  // namespace
}  // namespace studio
