// Remote commands on a session to the throwaway sshd: what comes back from
// each stream, the exit status (a signal never reads as success), the
// pseudo-terminal form, the time limit, and the runtime tool's remote runs.

#include "exec/remote_command.hpp"

#include <gtest/gtest.h>

#include "exec/scp_transfer.hpp"
#include "exec/ssh_pty_stream.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using test::key_connection;
using test::test_sshd;

class RemoteCommandTest : public ::testing::Test {
 protected:
  SshSession open(std::chrono::milliseconds limit = 20s) {
    auto session = open_remote_ssh_session(key_connection(), limit);
    if (!session) throw std::runtime_error(session.error());
    return std::move(*session);
  }
  test::ScratchEnvironment env;
};

struct CaptureCase {
  const char* label;
  const char* command;
  const char* out;
  const char* err;
  int status;
  std::optional<std::string> signal;
  const char* code_text;
};

TEST_F(RemoteCommandTest, CapturesBothStreamsAndTheStatusOnOneSession) {
  const CaptureCase cases[] = {
      {"both streams", "printf 'out'; printf 'err' >&2; exit 3", "out", "err", 3, std::nullopt, "3"},
      {"nothing", "true", "", "", 0, std::nullopt, "0"},
      {"untrimmed UTF-8", "printf '  gr\\303\\274\\303\\237e \\n\\n'", "  grüße \n\n", "", 0, std::nullopt, "0"},
      {"killed by a signal", "printf partial; kill -TERM $$", "partial", "", -1, "TERM", "unknown"},
      {"killed quietly", "kill -KILL $$", "", "", -1, "KILL", "unknown"},
  };
  auto session = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto captured = ssh_exec_capture(session, c.command);
    ASSERT_TRUE(captured.has_value()) << captured.error();
    EXPECT_EQ(captured->stdout_text, c.out);
    EXPECT_EQ(captured->stderr_text, c.err);
    EXPECT_EQ(captured->exit_status, c.status);
    EXPECT_EQ(captured->exit_signal, c.signal);
    EXPECT_EQ(remote_exit_code_text(*captured), c.code_text);
  }
}

TEST_F(RemoteCommandTest, CapturesMegabytesOnBothStreamsWhole) {
  auto session = open();
  // Error output first: a reader that waits for standard output to end before
  // it reads error output never sees this command finish.
  auto captured = ssh_exec_capture(session,
                                   "head -c 3145728 /dev/zero | tr '\\0' e >&2; "
                                   "head -c 3145728 /dev/zero | tr '\\0' o; "
                                   "head -c 1000 /dev/zero | tr '\\0' E >&2");
  ASSERT_TRUE(captured.has_value()) << captured.error();
  EXPECT_EQ(captured->stdout_text, std::string(3 * 1024 * 1024, 'o'));
  EXPECT_EQ(captured->stderr_text, std::string(3 * 1024 * 1024, 'e') + std::string(1000, 'E'));
  EXPECT_EQ(captured->exit_status, 0);
}

TEST_F(RemoteCommandTest, StandardInputArrivesWholeThenEnds) {
  auto session = open();
  // 3 MiB in while the command answers as it reads: the output must be
  // drained while the input is still going out.
  std::string input(3 * 1024 * 1024, 'i');
  input += "tail\n";
  auto echoed = ssh_exec_capture_with_input(session, "cat; echo done >&2", input);
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ(echoed->stdout_text, input);
  EXPECT_EQ(echoed->stderr_text, "done\n");
  EXPECT_EQ(echoed->exit_status, 0);

  // No input at all is an empty standard input, not one left open.
  auto empty = ssh_exec_capture_with_input(session, "wc -c", "");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->stdout_text, "0\n");
}

TEST_F(RemoteCommandTest, OutputThatIsNotUtf8FailsTheRead) {
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"printf 'ok\\377'", "failed to read remote stdout: stream did not contain valid UTF-8"},
      {"printf 'ok'; printf '\\300\\200' >&2", "failed to read remote stderr: stream did not contain valid UTF-8"},
  };
  auto session = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto captured = ssh_exec_capture(session, c.command);
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error(), c.error);
  }
}

TEST_F(RemoteCommandTest, TheLimitBoundsEachWaitNotTheWholeCommand) {
  // The library counts its own waits (signing in) in whole seconds: 4 s leaves
  // room on a busy machine. The command runs twice as long, a line a second.
  auto session = open(4s);
  auto steady = ssh_exec_capture(session, "for i in 1 2 3 4 5 6 7 8; do echo $i; sleep 1; done");
  ASSERT_TRUE(steady.has_value()) << steady.error();
  EXPECT_EQ(steady->stdout_text, "1\n2\n3\n4\n5\n6\n7\n8\n");

  auto silent = ssh_exec_capture(session, "sleep 10; echo late");
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "failed to read remote stdout: Timed out waiting on socket");
}

TEST_F(RemoteCommandTest, ASilentCommandAnswersWithinItsLimitAndAShortTeardown) {
  // The command outlasts the 4 s limit by far; closing its channel and the
  // session must not wait for it a second time.
  const auto started = std::chrono::steady_clock::now();
  {
    auto session = open(4s);
    auto silent = ssh_exec_capture(session, "sleep 60; echo late");
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(), "failed to read remote stdout: Timed out waiting on socket");
  }
  // Signing in, 4 s of silence, then at most the teardown limits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);
  // The host is no worse for it: a fresh session works as before.
  auto session = open(4s);
  auto fine = ssh_exec_capture(session, "echo fine");
  ASSERT_TRUE(fine.has_value()) << fine.error();
  EXPECT_EQ(fine->stdout_text, "fine\n");
}

TEST_F(RemoteCommandTest, ThePseudoTerminalFormMergesErrorOutputUnderALoginBash) {
  test::write_account_file(".local/bin/studio-login-probe", "#!/bin/sh\necho probe-found\n", 0755);
  const CaptureCase cases[] = {
      {"merged in order", "echo out; echo err >&2; exit 4", "out\r\nerr\r\n", "", 4, std::nullopt, "4"},
      {"error output only", "echo only-err >&2", "only-err\r\n", "", 0, std::nullopt, "0"},
      {"plain terminal", "echo \"$TERM $NO_COLOR\"", "dumb 1\r\n", "", 0, std::nullopt, "0"},
      {"quotes reach bash unchanged", "printf '%s|%s' \"it's\" 'a \"b\" $HOME'", "it's|a \"b\" $HOME", "", 0,
       std::nullopt, "0"},
      {"login search path", "studio-login-probe", "probe-found\r\n", "", 0, std::nullopt, "0"},
      {"killed", "kill -TERM $$", "", "", -1, "TERM", "unknown"},
  };
  auto session = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto captured = ssh_exec_bash_pty_capture(session, c.command);
    ASSERT_TRUE(captured.has_value()) << captured.error();
    EXPECT_EQ(captured->stdout_text, c.out);
    EXPECT_EQ(captured->stderr_text, c.err);
    EXPECT_EQ(captured->exit_status, c.status);
    EXPECT_EQ(captured->exit_signal, c.signal);
  }
}

TEST_F(RemoteCommandTest, ALineOrPathHoldingANulByteIsRefusedBeforeItIsSent) {
  const std::string marker = ".studio-nul-probe";
  test::remove_account_path(marker);
  // Cut at the NUL, every line here would still write the marker.
  const std::string line = "echo ran >> " + marker + std::string(1, '\0') + " other";
  const std::string refused = "failed to run remote command: a value holds a NUL byte";
  const auto refusal = [](const auto& result) { return result ? std::string("(it was sent)") : result.error(); };
  auto session = open();
  EXPECT_EQ(refusal(ssh_exec_capture(session, line)), refused);
  EXPECT_EQ(refusal(ssh_exec_capture_bounded(session, line, 100)), refused);
  EXPECT_EQ(refusal(ssh_exec_capture_with_input(session, line, "input")), refused);
  EXPECT_EQ(refusal(ssh_exec_bash_pty_capture(session, line)), refused);
  EXPECT_EQ(refusal(run_remote_tarnwick_command_owned(session, {"skills", "install", std::string("s\0z", 3)})),
            refused);
  {
    auto stream = SshPtyStream::open(session);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    EXPECT_EQ(refusal(stream->exec(line)), "a value holds a NUL byte");
  }
  const std::string path = marker + std::string(1, '\0') + "x";
  EXPECT_EQ(refusal(ssh_scp_send(session, path, 0600, 4)), "a value holds a NUL byte");
  EXPECT_EQ(refusal(ssh_scp_receive(session, path)), "a value holds a NUL byte");
  EXPECT_FALSE(std::filesystem::exists(test_sshd().home + "/" + marker));
  // The session still runs a whole line.
  auto whole = ssh_exec_capture(session, "echo whole");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->stdout_text, "whole\n");
  test::remove_account_path(marker);
}

constexpr const char* kFakeTool = R"(#!/bin/sh
case "$1" in
  args) printf '%s\n' "$#"; for a in "$@"; do printf '[%s]\n' "$a"; done ;;
  stderr-only) printf '\033[32mwarn\033[0m  \r\n\n  next\n' >&2 ;;
  both) echo out; echo err >&2 ;;
  fail-silent) exit 1 ;;
  fail-noisy) echo ' out '; printf '\n err \n' >&2; exit 2 ;;
esac
)";

TEST_F(RemoteCommandTest, RunsTheRuntimeToolWithQuotedArgumentsAndCleansItsOutput) {
  test::AccountLock account;  // other tests put their own ~/bin/tarnwick there
  test::write_account_file("bin/tarnwick", kFakeTool, 0755);
  struct Case {
    std::vector<std::string> args;
    Result<std::string> answer;
  };
  const Case cases[] = {
      {{"args", "skills", "a b'c"}, "3\n[args]\n[skills]\n[a b'c]"},
      {{"args", "$HOME", "`id`;x", ""}, "4\n[args]\n[$HOME]\n[`id`;x]\n[]"},
      {{"stderr-only"}, "warn\nnext"},
      {{"both"}, "out\nerr"},
      {{"fail-silent"}, fail("remote tarnwick command failed (exit code: 1)")},
      {{"fail-noisy"}, fail("remote tarnwick command failed (exit code: 2). out\nerr")},
  };
  auto session = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run_remote_tarnwick_command_owned(session, c.args), c.answer);
  }
}

TEST_F(RemoteCommandTest, ResolvesTheRemoteHomeOverASessionOfItsOwn) {
  EXPECT_EQ(resolve_remote_home_dir(key_connection()), Result<std::string>(test_sshd().home));
  auto wrong = key_connection();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto failed = resolve_remote_home_dir(wrong);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
}

}  // namespace
}  // namespace studio
