/*
 * Runs one shipped script, upgrade or uninstall, to its end and turns its exit status and output
 * into a response or an error text. A local run starts bash on the script file directly. A remote
 * run reads the script here, wraps it in shell text that recreates it as a temporary file on the
 * host, and sends that as a single command over a new SSH session. Both ways merge the two output
 * streams with the same function, and a non-zero exit becomes an error that carries this output.
 */
#include "install/runtime_lifecycle.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/heredoc_marker.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "install/install_pipeline.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpgradeScriptId = "upgrade_tarnwick";
constexpr std::string_view kUninstallScriptId = "uninstall_tarnwick";

std::string now_millis_text() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::to_string(ms < 0 ? 0 : ms);
}

// Binary mode keeps the bytes as they are on disk. An empty file is not an error and gives an
// empty string, because only the input stream's bad state is tested after the copy.
Result<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string(std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("read error");
  return text.str();
}

// Turns missing output into an absent field. The text it gets has already been trimmed, so a
// script that printed only blank lines also ends up as absent.
std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// "<head> failed (exit code: <code>). <output>", without ". <output>" when there is none.
std::string failure_text(std::string_view head, std::string_view code, std::string_view output) {
  return with_detail(std::string(head) + " failed (exit code: " + std::string(code) + ")", output);
}

// The id selects the script file, while the other field only supplies the wording of the error
// texts.
struct LocalScriptKind {
  std::string_view script_id;
  std::string_view what;  // "upgrade" or "uninstall"
};

// The local script to its end; the combined output on success, else the failure text.
Result<std::string> run_local_script(AppHandle& app, const LocalScriptKind& kind) {
  // Local runs have a fixed target; no request field can choose another one.
  const std::string target(kTargetMacos);
  auto path = resolve_script_path(app, target, kind.script_id);
  if (!path) return fail("missing " + std::string(kind.what) + " script for target '" + target + "'");
  // An error here means that the script could not be run at all. A script that ran and failed
  // comes back as a value with a non-zero exit code and is handled below.
  auto ran = run_child_process({.program = "/bin/bash", .args = {path->string()}});
  if (!ran)
    return fail("failed to run " + std::string(kind.what) + " script '" + path->string() + "': " + ran.error());
  std::string output = combined_script_output(std::move(ran->stdout_bytes), std::move(ran->stderr_bytes));
  if (ran->exit_code == 0) return output;
  return fail(failure_text(std::string(kind.what) + " script '" + path->string() + "'", exit_code_text(ran->exit_code),
                           output));
}

// A finished remote run, whatever its status. A non-zero exit is not an error at this level; the
// callers test it and add their own wording.
struct RemoteScriptRun {
  std::string output;
  std::int32_t exit_status = 0;
  std::string exit_code_text;
};

// Sends the script inside its wrapper over a session of 40 s.
Result<RemoteScriptRun> run_remote_script(const RemoteTarnwickConnectionRequest& connection, std::string_view script,
                                          std::string_view marker_prefix, std::string_view temp_prefix) {
  const std::string marker = script_heredoc_marker(marker_prefix, script);
  const std::string wrapper = remote_script_wrapper(temp_prefix, marker, script);
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(session.error());
  auto capture = ssh_exec_capture(*session, wrapper);
  if (!capture) return fail(capture.error());
  RemoteScriptRun run;
  run.exit_status = capture->exit_status;
  // Taken while the capture is still whole, since the next statement moves both texts out of it.
  run.exit_code_text = remote_exit_code_text(*capture);
  run.output = combined_script_output(std::move(capture->stdout_text), std::move(capture->stderr_text));
  return run;
}

}  // namespace

// When both streams are empty the result is the empty error text, which the callers turn into an
// absent field.
std::string combined_script_output(std::string stdout_bytes, std::string stderr_bytes) {
  std::string out = trimmed(decode_utf8_lossy(std::move(stdout_bytes)));
  std::string err = trimmed(decode_utf8_lossy(std::move(stderr_bytes)));
  if (out.empty()) return err;
  if (err.empty()) return out;
  return out + "\n" + err;
}

std::string script_heredoc_marker(std::string_view prefix, std::string_view script) {
  return heredoc_marker_avoiding(std::string(prefix) + now_millis_text() + "__", {script});
}

std::string remote_script_wrapper(std::string_view temp_prefix, std::string_view marker, std::string_view script) {
  // The temporary file is made by mktemp under umask 077, so no name another
  // user could plant a link at beforehand is ever written through.
  std::string text;
  // Ends the wrapper as soon as mktemp or the write fails, so bash is never started on a missing
  // or partial file.
  text += "set -e\n";
  text += "umask 077\n";
  text += "TMP_SCRIPT=\"$(mktemp \"" + std::string(temp_prefix) + "XXXXXXXXXX\")\"\n";
  // The single quotes delay the expansion until the trap runs. It also covers the early exits that
  // set -e causes, once the file exists.
  text += "trap 'rm -f \"$TMP_SCRIPT\"' EXIT\n";
  // A quoted marker makes the here-document literal, so variables in the script are expanded when
  // it runs and not while it is being written.
  text += "cat > \"$TMP_SCRIPT\" <<'" + std::string(marker) + "'\n";
  text += std::string(script);
  // The marker must start its own line: "echo hi" gets a line feed added, "echo hi\n" does not,
  // and an empty script needs none.
  if (!script.empty() && script.back() != '\n') text += "\n";
  text += std::string(marker) + "\n";
  text += "chmod +x \"$TMP_SCRIPT\"\n";
  text += "EXIT_CODE=0\n";
  // Without the || part, set -e would end the wrapper at a failing script. This way an exit of 3
  // is stored, the file is removed, and the last line exits with 3. Input comes from /dev/null, so
  // a script that tries to read gets end of file instead of waiting.
  text += "/bin/bash \"$TMP_SCRIPT\" </dev/null || EXIT_CODE=$?\n";
  text += "rm -f \"$TMP_SCRIPT\"\n";
  text += "exit $EXIT_CODE\n";
  return text;
}

// The presence of a remote connection alone decides where the upgrade runs; the target is looked
// at only on the remote path.
Result<UpgradeTarnwickRuntimeResponse> upgrade_tarnwick_runtime_impl(AppHandle& app,
                                                                     UpgradeTarnwickRuntimeRequest request) {
  if (!request.remote) {
    auto output = run_local_script(app, {kUpgradeScriptId, "upgrade"});
    if (!output) return fail(output.error());
    return UpgradeTarnwickRuntimeResponse{true, "Tarnwick upgrade finished.", non_empty(std::move(*output))};
  }
  const std::string target = normalize_target_os(request.remote_target_os);
  // Refused before any script is looked up or any session opened, as the wrapper is written for a
  // POSIX shell with bash.
  if (target == kTargetWindows) return fail("Tarnwick upgrade over SSH is not supported for Windows servers.");
  auto path = resolve_script_path(app, target, kUpgradeScriptId);
  if (!path) return fail("missing remote upgrade script for target '" + target + "'");
  auto script = read_text_file(*path);
  if (!script) return fail("failed to read upgrade script '" + path->string() + "': " + script.error());
  auto run = run_remote_script(*request.remote, *script, "__TARNWICK_UPGRADE_SCRIPT_", "/tmp/tarnwick-studio-upgrade-");
  if (!run) return fail(run.error());
  // The two checks differ: the one above reports a session or command that failed, this one a
  // script that ran and returned non-zero, with its output attached.
  if (run->exit_status != 0) return fail(failure_text("remote Tarnwick upgrade", run->exit_code_text, run->output));
  return UpgradeTarnwickRuntimeResponse{true, "Tarnwick upgrade finished on the remote host.",
                                        non_empty(std::move(run->output))};
}

Result<UninstallTarnwickResponse> uninstall_tarnwick_local_impl(AppHandle& app) {
  auto output = run_local_script(app, {kUninstallScriptId, "uninstall"});
  if (!output) return fail(output.error());
  return UninstallTarnwickResponse{true, "Tarnwick uninstalled successfully.", non_empty(std::move(*output))};
}

// Checks run from cheap to costly: request fields, target and local script come first, so a bad
// request or a missing script is reported without contacting the host.
Result<UninstallTarnwickResponse> uninstall_tarnwick_remote_impl(AppHandle& app,
                                                                 UninstallRemoteTarnwickRequest request) {
  if (is_blank(request.host)) return fail("remote host is required");
  if (is_blank(request.username)) return fail("remote username is required");
  const std::string target = normalize_target_os(request.target_os);
  if (target == kTargetWindows) return fail("remote windows uninstall is not supported in this flow");
  auto path = resolve_script_path(app, target, kUninstallScriptId);
  if (!path) return fail("missing uninstall script for target '" + target + "'");
  auto script = read_text_file(*path);
  if (!script) return fail("failed to read uninstall script '" + path->string() + "': " + script.error());
  // Filled by position, so the order must match the connection type's fields. The target is left
  // out, having already served to choose the script.
  const RemoteTarnwickConnectionRequest connection{request.host,        request.port,     request.username,
                                                   request.auth_method, request.password, request.ssh_private_key};
  auto run = run_remote_script(connection, *script, "__TARNWICK_UNINSTALL_SCRIPT_", "/tmp/tarnwick-studio-uninstall-");
  if (!run) return fail(run.error());
  if (run->exit_status != 0) return fail(failure_text("remote uninstall", run->exit_code_text, run->output));
  return UninstallTarnwickResponse{true, "Tarnwick uninstalled successfully on remote host.",
                                   non_empty(std::move(run->output))};
}

}  // namespace studio
