/*
 * Runs one shell command and reports its output, its exit code and the time it took.
 * execute_instance_command trims and checks the command, then hands it to the local or the remote
 * runner, and both build their answer in console_answer. A command that runs and fails is still an
 * answer, with success false; an error means it was refused or could not be run or captured. The
 * runners do not repeat the checks, so a direct caller must make them.
 */
#include "agents/instance_console.hpp"

#include <chrono>

#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

using Clock = std::chrono::steady_clock;

// The local machine names its own system; every remote host counts as Linux.
#ifdef __APPLE__
constexpr std::string_view kLocalPlatform = "macos";
#else
constexpr std::string_view kLocalPlatform = "linux";
#endif
constexpr std::string_view kRemotePlatform = "linux";

ExecuteInstanceCommandResponse console_answer(std::string command, std::string_view platform,
                                              std::optional<std::int32_t> exit_code, std::string stdout_text,
                                              std::string stderr_text, Clock::time_point started) {
  ExecuteInstanceCommandResponse answer;
  // An absent exit code does not equal 0, so a command without one is not a success.
  answer.success = exit_code == 0;
  answer.command = std::move(command);
  answer.shell = "bash";
  answer.platform = platform;
  answer.exit_code = exit_code;
  // The merge has to read both texts before the next two lines move them away.
  answer.combined_output = merge_command_output(stdout_text, stderr_text);
  answer.stdout_text = std::move(stdout_text);
  answer.stderr_text = std::move(stderr_text);
  // The steady clock keeps changes of the system time out of the result. Part milliseconds are cut
  // off: 1.9 ms is reported as 1.
  answer.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  return answer;
}

}  // namespace

Result<ExecuteInstanceCommandResponse> execute_local_instance_command(std::string command) {
  auto started = Clock::now();
  // The command is a single argument, so bash itself interprets its quotes, pipes and variables.
  // It is copied here because the answer shows it later.
  auto ran = run_child_process({.program = "/bin/bash", .args = {"-lc", command}});
  if (!ran) return fail("failed to run local bash command: " + ran.error());
  return console_answer(std::move(command), kLocalPlatform, ran->exit_code,
                        decode_utf8_lossy(std::move(ran->stdout_bytes)), decode_utf8_lossy(std::move(ran->stderr_bytes)),
                        started);
}

Result<ExecuteInstanceCommandResponse> execute_remote_instance_command(const RemoteTarnwickConnectionRequest& remote,
                                                                       std::string command) {
  // The time includes connecting and signing in.
  auto started = Clock::now();
  auto session = open_remote_ssh_session(remote, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto captured = ssh_exec_bash_pty_capture(*session, command);
  if (!captured) return fail(std::move(captured.error()));
  // A command a signal ended has no exit status to show; reporting the
  // channel's 0 would read as success.
  std::optional<std::int32_t> exit_code;
  if (!captured->exit_signal) exit_code = captured->exit_status;
  // A pseudo-terminal carries both streams as one, so there is no separate error text to pass.
  return console_answer(std::move(command), kRemotePlatform, exit_code, std::move(captured->stdout_text), {},
                        started);
}

Result<ExecuteInstanceCommandResponse> execute_instance_command(ExecuteInstanceCommandRequest request) {
  std::string command = trimmed(request.command);
  if (command.empty()) return fail("command is required");
  // The shell would run only the text before a NUL, while the answer shows all of it.
  if (holds_nul_byte(command)) return fail("command must not contain NUL characters");
  if (request.remote) return execute_remote_instance_command(*request.remote, std::move(command));
  return execute_local_instance_command(std::move(command));
}

}  // namespace studio
