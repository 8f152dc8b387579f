/*
 * Runs the install scripts on a remote host from a detached thread and reports to the caller
 * through events. start_remote_install refuses Windows, builds the local pipeline and hands it
 * over, so its answer holds only the run id and later failures show up as events. The thread opens
 * one SSH session, copies the scripts into a folder named after the run id, then runs them in
 * order until one fails. Output passes from the channel through a pending buffer per stream, which
 * cuts it into log lines and picks out the already-installed marker. That marker in the first step
 * replaces the remaining steps with a configuration and gateway preparation. Once staging has
 * succeeded, the handled endings go through finish, which removes the folder and sends the closing
 * event.
 */
#include "install/remote_install_run.hpp"

#include <chrono>
#include <thread>

#include "config/config_sanitize.hpp"
#include "core/text.hpp"
#include "exec/heredoc_marker.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_pty_stream.hpp"
#include "install/install_events.hpp"
#include "install/runtime_prepare.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStepPause = 1s;
// How long the read loop sleeps when neither stream had anything to give, so a quiet step is
// polled about twelve times a second.
constexpr auto kPollInterval = 80ms;
constexpr auto kSilenceNotice = 25s;
// The most bytes one read takes. A longer line is not cut, because its pieces collect in the
// pending buffer until the line feed arrives.
constexpr std::size_t kReadSlice = 4096;

// A clock set before 1970 gives a negative count, which becomes 0 so that the marker built from it
// never gets a minus sign.
std::string now_millis_text() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::to_string(ms < 0 ? 0 : ms);
}

// The run id is pasted into double-quoted shell paths, so anything the shell or the path could
// interpret is refused: "run-12" passes, while "../x" fails at its first dot and an empty id fails
// outright.
bool is_plain_run_id(std::string_view run_id) {
  if (run_id.empty()) return false;
  for (char c : run_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "<head> (exit code: <code>): <detail>", without ": <detail>" when it is empty.
std::string status_failure(std::string_view head, std::int32_t code, std::string_view detail) {
  return with_detail(std::string(head) + " (exit code: " + std::to_string(code) + ")", detail, ": ");
}

// The shared last stage for both streams. A marker line is swallowed rather than logged, and the
// flag is only ever raised here, so one marker anywhere in a step is enough whatever follows it.
void deliver_line(AppHandle& app, std::string_view run_id, std::string_view stream, std::string_view line,
                  bool& already_installed) {
  if (line.empty()) return;
  if (is_already_installed_marker_line(line)) {
    already_installed = true;
    return;
  }
  emit_log_line(app, run_id, stream, line);
}

// The result is dropped on purpose: a failed removal must not change the outcome that the run is
// about to report.
void remove_remote_staging(SshSession& session, const std::string& folder) {
  (void)ssh_exec_capture(session, "rm -rf \"" + folder + "\"");
}

void finish(AppHandle& app, const std::string& run_id, SshSession& session, const std::string& folder, bool success,
            std::int32_t exit_code) {
  // The folder goes before the last event, so nothing is left on the host
  // once a watcher has seen the run end.
  remove_remote_staging(session, folder);
  emit_install_done(app, run_id, success, exit_code);
}

// Ends the run as success or error depending on whether the existing installation could be made
// ready, not on how the first step exited. That step's status is still passed on as the exit code
// of the closing event in both cases.
void finish_existing_remote_installation(AppHandle& app, const std::string& run_id,
                                         const StartRemoteInstallRequest& request, SshSession& session,
                                         const std::string& folder, std::size_t total, std::int32_t first_status) {
  // Progress jumps to the last step's slot. The subtraction cannot wrap, because the only call
  // sits inside the loop over the steps, where total is at least 1.
  const std::size_t last = total - 1;
  emit_log_line(app, run_id, "system",
                "[installer] Existing Tarnwick installation detected on remote host. Remaining steps were skipped.");
  emit_log_line(app, run_id, "system", kPreparingRuntimeLine);
  // Capped at 99 so that 100 is left for the success event; a base of 95 would give 103 and be cut
  // to 99.
  const std::uint8_t running = std::min<int>(install_progress_base(last, total) + 8, 99);
  emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "running", running);

  // The two preparations are chained through one result: the gateway command runs only if the
  // configuration step succeeded, and the first error is the one reported below.
  Result<void> ready = sanitize_remote_tarnwick_config(remote_connection_from_install_request(request));
  if (ready) {
    auto capture = ssh_exec_capture(session, kRemoteGatewayPreparationLine);
    if (!capture) {
      ready = fail(capture.error());
    } else if (capture->exit_status != 0) {
      ready = fail(status_failure("failed to prepare remote Tarnwick runtime", capture->exit_status,
                                  clean_tarnwick_output_text(capture->stderr_text)));
    }
  }
  if (ready) {
    emit_log_line(app, run_id, "system", kRuntimeReadyLine);
    emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "success", 100);
    finish(app, run_id, session, folder, true, first_status);
  } else {
    emit_log_line(app, run_id, "stderr", runtime_not_ready_line(ready.error()));
    emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "error", running);
    emit_install_error(app, run_id, ready.error());
    finish(app, run_id, session, folder, false, first_status);
  }
}

void run_remote_install(AppHandle& app, const std::string& run_id, const StartRemoteInstallRequest& request,
                        const std::vector<InstallPipelineStep>& steps) {
  const std::string target = normalize_target_os(request.target_os);
  auto session = open_ssh_session_with_auth_timeout(
      trim(request.host), request.port.value_or(kDefaultSshPort), trim(request.username), request.auth_method,
      request.password, request.ssh_private_key,
      std::chrono::duration_cast<std::chrono::milliseconds>(kSshLongRunTimeout));
  // Nothing has been created on the host yet, so this path sends the closing event directly
  // instead of going through finish, which needs a session and a folder.
  if (!session) {
    emit_install_error(app, run_id, session.error());
    emit_install_done(app, run_id, false, 1);
    return;
  }
  auto staged = stage_remote_install_pipeline_scripts(*session, run_id, steps);
  if (!staged) {
    emit_install_error(app, run_id, staged.error());
    emit_install_done(app, run_id, false, 1);
    return;
  }
  const auto& [folder, remote_steps] = *staged;
  emit_install_started(app, run_id, target, "real", folder);

  const std::size_t total = remote_steps.size();
  for (std::size_t i = 0; i < total; ++i) {
    // Each step goes from waiting to running to success or error. An error event repeats the
    // running percentage, so the bar stays where the step stopped.
    const auto& step = remote_steps[i];
    emit_step_state(app, run_id, i, total, step.name, "waiting", install_progress_waiting(i, total));
    emit_log_line(app, run_id, "stdout", preparing_step_line(i, total));
    std::this_thread::sleep_for(kStepPause);
    const std::uint8_t running = install_progress_running(i, total);
    emit_step_state(app, run_id, i, total, step.name, "running", running);
    emit_log_line(app, run_id, "stdout", step_started_line(step.name));
    // The step runs with the staging folder as its working directory. If cd fails, the && keeps
    // bash from starting and the non-zero status is handled as a failed step.
    const std::string command = "cd \"" + folder + "\" && /bin/bash \"" + step.remote_script_path + "\"";
    auto outcome = run_remote_install_step_streaming(app, run_id, *session, command);
    // This branch is for a step whose result could not be obtained, such as a failed read or
    // channel. There is no script status to pass on, so 1 is used.
    if (!outcome) {
      emit_step_state(app, run_id, i, total, step.name, "error", running);
      emit_install_error(app, run_id, outcome.error());
      finish(app, run_id, *session, folder, false, 1);
      return;
    }
    // This must come before the exit status check: a first script that prints the marker and exits
    // with, say, 3 counts as an existing installation, not as a failure. In later steps the marker
    // is still kept out of the log but changes nothing else.
    if (i == 0 && outcome->already_installed) {
      finish_existing_remote_installation(app, run_id, request, *session, folder, total, outcome->exit_status);
      return;
    }
    if (outcome->exit_status != 0) {
      emit_step_state(app, run_id, i, total, step.name, "error", running);
      emit_install_error(app, run_id,
                         "remote install step '" + step.name + "' failed (exit code: " +
                             std::to_string(outcome->exit_status) + ")");
      finish(app, run_id, *session, folder, false, outcome->exit_status);
      return;
    }
    emit_step_state(app, run_id, i, total, step.name, "success", install_progress_success(i, total));
  }
  finish(app, run_id, *session, folder, true, 0);
}

}  // namespace

// The values are matched by position, so they must follow the field order of the connection type.
// Several neighbours share a type, and a swap would still compile. An absent port or method stays
// absent.
RemoteTarnwickConnectionRequest remote_connection_from_install_request(const StartRemoteInstallRequest& request) {
  return {request.host,        request.port,     request.username,
          request.auth_method, request.password, request.ssh_private_key};
}

// Dots become underscores, so "setup.sh" gives
// "__TARNWICK_INSTALL_SCRIPT_setup_sh_<milliseconds>__". The script is passed along because a line
// equal to the marker inside it would end the here-document early.
std::string remote_install_heredoc_marker(std::string_view file_name, std::string_view script) {
  std::string name(file_name);
  for (char& c : name)
    if (c == '.') c = '_';
  return heredoc_marker_avoiding("__TARNWICK_INSTALL_SCRIPT_" + name + "_" + now_millis_text() + "__", {script});
}

Result<std::pair<std::string, std::vector<RemoteInstallPipelineStep>>> stage_remote_install_pipeline_scripts(
    SshSession& session, std::string_view run_id, const std::vector<InstallPipelineStep>& steps) {
  // Checked before the folder name is built, since the name goes into each later command without
  // further escaping.
  if (!is_plain_run_id(run_id)) return fail("invalid install run id: " + std::string(run_id));
  const std::string folder = "/tmp/tarnwick-studio-install-" + std::string(run_id);
  auto made = ssh_exec_capture(session, "mkdir -m 700 \"" + folder + "\"");
  if (!made) return fail(made.error());
  if (made->exit_status != 0)
    return fail(status_failure("failed to create remote staging directory", made->exit_status,
                               trim(made->stderr_text)));

  std::vector<RemoteInstallPipelineStep> staged;
  for (const auto& step : steps) {
    const std::string file_name = step.script_path.filename().string();
    // A name that lossy decoding alters is not valid UTF-8. It is refused, because the remote file
    // would otherwise get a different name from the local one.
    if (file_name.empty() || decode_utf8_lossy(file_name) != file_name)
      return fail("invalid script path: " + step.script_path.string());
    auto text = read_script_text(step.script_path);
    if (!text) return fail("failed to read install script '" + step.script_path.string() + "': " + text.error());
    const std::string remote_path = folder + "/" + file_name;
    const std::string marker = remote_install_heredoc_marker(file_name, *text);
    // The quotes around the marker stop the remote shell from expanding $ and backticks in the
    // script. The added line feed puts the marker on a line of its own even when the script does
    // not end with one.
    const std::string command = "cat > \"" + remote_path + "\" <<'" + marker + "'\n" + *text + "\n" + marker +
                                "\nchmod +x \"" + remote_path + "\"";
    auto written = ssh_exec_capture(session, command);
    if (!written) return fail(written.error());
    if (written->exit_status != 0)
      return fail(status_failure("failed to stage remote install script '" + file_name + "'", written->exit_status,
                                 trim(written->stderr_text)));
    staged.push_back({step.name, remote_path});
  }
  return std::pair{folder, std::move(staged)};
}

void emit_remote_stream_chunk(AppHandle& app, std::string_view run_id, std::string_view stream, std::string& pending,
                              std::string_view chunk, bool& already_installed) {
  // With "ab" pending, the chunk "c\r\nde" delivers "abc" and leaves "de" for the next call.
  // Carriage returns are stripped only at the end of a line.
  pending += decode_utf8_lossy(std::string(chunk));
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    deliver_line(app, run_id, stream, line, already_installed);
  }
}

void flush_remote_stream_pending(AppHandle& app, std::string_view run_id, std::string_view stream,
                                 std::string& pending, bool& already_installed) {
  // Text after the last line feed would otherwise be lost, including a marker printed without one.
  // A rest of only whitespace trims to nothing and is dropped by deliver_line.
  const std::string rest = trimmed(pending);
  pending.clear();
  deliver_line(app, run_id, stream, rest, already_installed);
}

Result<RemoteInstallStepOutcome> run_remote_install_step_streaming(AppHandle& app, std::string_view run_id,
                                                                   SshSession& session, std::string_view command_line) {
  auto channel = SshPtyStream::open(session);
  if (!channel) return fail("failed to open ssh channel: " + channel.error());
  if (auto started = channel->exec(command_line); !started)
    return fail("failed to run remote command: " + started.error());

  // Without this, a read on a silent stdout would hold up stderr and the silence notice. Each way
  // out from here on restores blocking mode, since the caller goes on to use the same session.
  channel->set_non_blocking(true);
  std::string pending_out, pending_err;
  bool already_installed = false;
  char buffer[kReadSlice];
  using Clock = std::chrono::steady_clock;
  auto last_output = Clock::now();
  auto last_notice = last_output;
  for (;;) {
    auto out = channel->read_some(buffer, sizeof buffer);
    if (!out) {
      channel->set_non_blocking(false);
      return fail("failed to read remote stdout: " + out.error());
    }
    if (*out > 0) {
      last_output = Clock::now();
      emit_remote_stream_chunk(app, run_id, "stdout", pending_out, std::string_view(buffer, *out), already_installed);
    }
    auto err = channel->read_some_stderr(buffer, sizeof buffer);
    if (!err) {
      channel->set_non_blocking(false);
      return fail("failed to read remote stderr: " + err.error());
    }
    if (*err > 0) {
      last_output = Clock::now();
      emit_remote_stream_chunk(app, run_id, "stderr", pending_err, std::string_view(buffer, *err), already_installed);
    }
    // A read of 0 bytes only means nothing is there right now; the end is decided here, after both
    // streams have been read in this round.
    if (channel->at_eof()) break;
    // While data keeps coming the loop reads again at once, and sleeps only after a round in which
    // both streams were empty.
    if (*out > 0 || *err > 0) continue;
    const auto now = Clock::now();
    // Both gaps must reach 25 s. A step silent from the start is noted at about 25 s and again at
    // 50 s; if it prints at 30 s, the next notice moves to 55 s.
    if (now - last_output >= kSilenceNotice && now - last_notice >= kSilenceNotice) {
      const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - last_output).count();
      emit_log_line(app, run_id, "system",
                    "[installer] Remote step is still running with no new output (" + std::to_string(silent) +
                        "s elapsed).");
      last_notice = now;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  flush_remote_stream_pending(app, run_id, "stdout", pending_out, already_installed);
  flush_remote_stream_pending(app, run_id, "stderr", pending_err, already_installed);

  channel->set_non_blocking(false);
  // The status is asked for after the close, because an SSH server sends it as a separate message
  // that can arrive after the output has ended.
  if (auto closed = channel->wait_closed(); !closed) return fail("failed to close ssh channel: " + closed.error());
  auto status = channel->exit_status();
  if (!status) return fail("failed to read remote exit status: " + status.error());
  // A script a signal ended reported no status: that is a failure, never 0.
  return RemoteInstallStepOutcome{status->value_or(-1), already_installed};
}

Result<void> spawn_remote_install(AppHandlePtr app, std::string run_id, StartRemoteInstallRequest request,
                                  std::vector<InstallPipelineStep> steps) {
  try {
    // The thread is detached and outlives this call, so the lambda takes ownership of everything
    // it uses, including the app handle.
    std::thread([app = std::move(app), run_id = std::move(run_id), request = std::move(request),
                 steps = std::move(steps)] {
      // An exception that left the thread function would end the whole process through
      // std::terminate.
      try {
        run_remote_install(*app, run_id, request, steps);
      } catch (...) {
      }
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
}

Result<StartInstallResponse> start_remote_install(const AppHandlePtr& app, StartRemoteInstallRequest request) {
  std::string target = normalize_target_os(request.target_os);
  if (target == kTargetWindows) return fail("remote windows install is not supported in this flow");
  std::string run_id = next_install_run_id();
  auto steps = build_install_pipeline(*app, target);
  if (!steps) return fail(steps.error());
  // The run id is copied here because the response below needs it too. Events for that id may go
  // out before the caller has received the response.
  if (auto started = spawn_remote_install(app, run_id, std::move(request), std::move(*steps)); !started)
    return fail("failed to start install runner thread: " + started.error());
  return StartInstallResponse{std::move(run_id), std::move(target), "real", "pipeline"};
}

}  // namespace studio
