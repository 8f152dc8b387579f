/*
 * Runs a provider sign-in once and reports how it ended, choosing between the local runtime, a
 * captured ssh command and a Terminal window. The request is resolved into arguments first;
 * without a remote they run locally, and with one they become a single command line for ssh or for
 * a tunnel window. A sign-in that ran and exited with a failure is an answer with success false,
 * while a command that could not be resolved or carried out is an error. After a window was
 * opened, success says only that it opened, not that the sign-in finished.
 */
#include "models/one_shot_auth_login.hpp"

#include <optional>
#include <vector>

#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_command_line.hpp"
#include "exec/ssh_session.hpp"
#include "exec/terminal_window.hpp"

namespace studio {

namespace {

constexpr std::string_view kTerminalHint =
    "Opened terminal for OAuth login. Complete the authorization there, then return to Tarnwick.";
constexpr std::string_view kTunnelHint =
    "Opened local SSH tunnel terminal for OAuth login. Complete the authorization in your local browser and keep "
    "that terminal open until the login finishes.";

// Both streams trimmed, the non-empty ones joined by a line feed; none when
// both are empty.
std::optional<std::string> combined_output(std::string stdout_bytes, std::string stderr_bytes) {
  std::string merged = merge_process_output_bytes(std::move(stdout_bytes), std::move(stderr_bytes));
  if (merged.empty()) return std::nullopt;
  return merged;
}

std::string failure_message(std::string_view what, std::string_view code, const std::optional<std::string>& output) {
  // With "OAuth login failed", code "1" and output "denied", the text is "OAuth login failed (exit
  // code: 1)." and "denied" is handed over as the detail; absent output counts as empty.
  return with_detail(std::string(what) + " (exit code: " + std::string(code) + ").", output.value_or(""), " ");
}

// Searches the merged output, so the phrase counts from either stream and in any ASCII case:
// "Interactive TTY" matches.
bool asks_for_a_terminal(const std::optional<std::string>& output) {
  if (!output) return false;
  std::string lower = *output;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("interactive tty") != std::string::npos;
}

Result<RunModelAuthLoginResponse> run_locally(const std::vector<std::string>& args) {
  // Only the terminal fallbacks use this line, but it is built first, so a failure to build it
  // ends the call before anything runs.
  auto line = build_local_tarnwick_shell_command(args);
  if (!line) return fail(line.error());
  auto run = run_local_tarnwick_output_owned(args);
  if (!run) {
    auto opened = try_open_terminal_for_oauth_login(*line);
    // Carries both causes, since the first one would otherwise be lost behind the second.
    if (!opened) return fail("failed to run Tarnwick auth login: " + run.error() + "; fallback failed: " + opened.error());
    return RunModelAuthLoginResponse{true, terminal_oauth_hint_message(), std::nullopt};
  }
  auto output = combined_output(std::move(run->stdout_bytes), std::move(run->stderr_bytes));
  if (run->success()) return RunModelAuthLoginResponse{true, "OAuth login completed.", std::move(output)};
  // Reached only after a failed exit, so a successful run that mentions the phrase does not open a
  // window.
  if (asks_for_a_terminal(output)) {
    auto opened = try_open_terminal_for_oauth_login(*line);
    if (opened) return RunModelAuthLoginResponse{true, terminal_oauth_hint_message(), std::move(output)};
    // The command did run here, so the result is an answer that keeps its output, unlike the
    // failed start above.
    return RunModelAuthLoginResponse{
        false, "OAuth login requires terminal interaction, but failed to open terminal: " + opened.error(),
        std::move(output)};
  }
  std::string message = failure_message("OAuth login failed", exit_code_text(run->exit_code), output);
  return RunModelAuthLoginResponse{false, std::move(message), std::move(output)};
}

Result<RunModelAuthLoginResponse> run_remotely(const RemoteTarnwickConnectionRequest& connection,
                                               const std::string& command_line) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(session.error());
  auto captured = ssh_exec_capture(*session, command_line);
  if (!captured) return fail(captured.error());
  // Moves only the two texts out; `captured` is still read below for its exit status.
  auto output = combined_output(std::move(captured->stdout_text), std::move(captured->stderr_text));
  if (captured->exit_status == 0) return RunModelAuthLoginResponse{true, "Remote auth login completed.", std::move(output)};
  std::string message = failure_message("Remote auth login failed", remote_exit_code_text(*captured), output);
  return RunModelAuthLoginResponse{false, std::move(message), std::move(output)};
}

}  // namespace

std::string terminal_oauth_hint_message() { return std::string(kTerminalHint); }

Result<RunModelAuthLoginResponse> run_model_auth_login(RunModelAuthLoginRequest request) {
  auto args = resolve_model_auth_login_command(request);
  if (!args) return fail(args.error());
  if (!request.remote) return run_locally(*args);

  const std::string command_line = model_auth_login_command_text(*args);

  // The browser's callback must reach the remote runtime: the user signs in
  // in a Terminal window whose ssh forwards the port from here.
  if (request.remote_tunnel_port && *request.remote_tunnel_port != 0) {
    if (auto opened = open_remote_ssh_terminal(*request.remote, command_line, request.remote_tunnel_port); !opened)
      return fail(opened.error());
    return RunModelAuthLoginResponse{true, std::string(kTunnelHint), std::nullopt};
  }
  return run_remotely(*request.remote, command_line);
}

}  // namespace studio
