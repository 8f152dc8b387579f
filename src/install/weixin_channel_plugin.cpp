/*
 * Installs the Weixin channel plugin by running a shipped script, either here or on a remote host
 * over SSH. A local run is skipped when the plugin is already loaded; otherwise two threads read
 * the script's stdout and stderr and pass cleaned lines through one channel to the calling thread.
 * That thread alone logs them, sends them to the interface and collects them, then waits for the
 * exit code. A remote run stages the script in a folder, executes it, removes the folder and
 * reports the output in one piece at the end.
 */
#include "install/weixin_channel_plugin.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "exec/streamed_process.hpp"
#include "exec/tool_lookup.hpp"
#include "install/install_pipeline.hpp"
#include "install/plugin_readiness.hpp"
#include "install/remote_install_run.hpp"

namespace studio {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a reader thread hands to the calling thread: a line of output, a problem of the reader
// itself (stream "reader"), or the end mark.
struct ReaderMessage {
  std::string stream;
  std::string text;
  // True only in the message sent by ReaderEnd, whose stream and text are empty.
  bool ended = false;
};

// Tells the receiver that a reader is done, however it ends.
struct ReaderEnd {
  // A sender of its own, so the end mark can still go out while the reader's other objects are
  // being torn down.
  Sender<ReaderMessage> sender;
  ~ReaderEnd() { sender.send({{}, {}, true}); }
};

// Reads one stream line by line until its end or the first problem. A problem is reported once, as
// a "reader" message, and ends the reporting for this stream.
void read_pipe_lines(const std::string& stream, const std::string& script, PipeReadEnd& pipe,
                     const Sender<ReaderMessage>& sender) {
  PipeLineReader reader(pipe.fd());
  for (;;) {
    // Three outcomes: an error, an empty optional at the end of the stream, or a line.
    auto next = reader.next_line();
    std::string failure;
    if (!next) failure = next.error();
    else if (!*next) break;
    else if (!is_valid_utf8(**next)) failure = "stream did not contain valid UTF-8";
    if (!failure.empty()) {
      sender.send({"reader", "failed to read " + stream + " for '" + script + "': " + failure});
      // Nothing more is reported from this stream, but it is drained to its
      // end: a closed pipe would kill the script at its next write.
      if (next) {
        // Reached for invalid UTF-8 only; after a failed read there is nothing more to drain. The
        // bytes are thrown away until read gives 0 or an error other than EINTR.
        char sink[4096];
        for (;;) {
          ssize_t n = ::read(pipe.fd(), sink, sizeof sink);
          if (n > 0 || (n < 0 && errno == EINTR)) continue;
          break;
        }
      }
      break;
    }
    std::string line = std::move(**next);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Lines that are empty after cleaning are dropped here, so every message but the end mark
    // carries text.
    std::string text = clean_tarnwick_output_text(line);
    if (!text.empty()) sender.send({stream, std::move(text)});
  }
  pipe.close();
}

// Moves the pipe into a new thread that owns it from then on. A thread the system refuses to start
// comes back as an error instead of an exception.
Result<std::thread> start_reader(std::string stream, std::string script, PipeReadEnd pipe,
                                 Sender<ReaderMessage> sender) {
  auto owned = std::make_shared<PipeReadEnd>(std::move(pipe));
  try {
    return std::thread([stream = std::move(stream), script = std::move(script), owned,
                        sender = std::move(sender)]() mutable {
      // Built before any reading, so its destructor sends the end mark after a normal return and
      // after an exception alike. Without that mark the receiving loop would wait forever.
      ReaderEnd end{sender};
      // An exception that left the thread's function would end the whole program.
      try {
        read_pipe_lines(stream, script, *owned, sender);
      } catch (...) {
      }
    });
  } catch (const std::system_error& e) {
    return fail(os_error_text(e.code().value()));
  }
}

// Sends log events to the interface for one run. It keeps a reference to the app, which must
// outlive it, and is used from the calling thread only, not by the readers.
class ChannelPluginLog {
 public:
  ChannelPluginLog(AppHandle& app, std::string target) : app_(app), target_(std::move(target)) {}

  void send(std::string_view stream, std::string_view line) {
    try {
      app_.emit_record(kChannelPluginLogEvent, ChannelPluginLogEventPayload{std::string(kWeixinScriptId), target_,
                                                                            std::string(stream), std::string(line)});
    } catch (...) {
      // A lost event does not stop the run.
    }
  }

 private:
  AppHandle& app_;
  std::string target_;
};

// Runs the script from start to exit on the caller's thread. The order is fixed: start the
// process, start both readers, receive until both have ended, join them, and only then ask for the
// exit code.
Result<InstallWeixinChannelPluginResponse> run_local_channel_plugin_script(AppHandle& app, const std::string& target) {
  auto script = resolve_channel_plugin_script_path(app, target);
  if (!script) return fail("missing channel plugin install script for target '" + target + "'");
  // For messages and the answer only; the process is given the path as it stands, because lossy
  // decoding may have changed some bytes.
  const std::string path = decode_utf8_lossy(script->string());

  StreamedProcessSpec spec;
  if (target == kTargetWindows) {
    spec.program = "powershell";
    spec.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script->string()};
  } else {
    spec.program = "/bin/bash";
    spec.args = {script->string()};
  }
  // When no search path can be built, the environment additions stay empty.
  if (auto search_path = build_local_tarnwick_path_env()) spec.env.emplace_back("PATH", *search_path);

  const std::string script_id(kWeixinScriptId);
  ChannelPluginLog log(app, target);
  std::fprintf(stderr, "[channel-plugin] starting script_id='%s' target_os='%s' path='%s'\n", script_id.c_str(),
               target.c_str(), diagnostic_text(path).c_str());
  log.send("system", "Starting " + script_id + " on " + target + ": " + path);

  auto process = start_streamed_process(spec);
  if (!process) return fail("failed to run channel plugin script '" + path + "': " + process.error());
  if (process->stdout_pipe.fd() < 0) return fail("failed to capture stdout for channel plugin script '" + path + "'");
  if (process->stderr_pipe.fd() < 0) return fail("failed to capture stderr for channel plugin script '" + path + "'");

  auto [sender, receiver] = make_channel<ReaderMessage>();
  std::vector<std::thread> readers;
  for (auto* pipe : {&process->stdout_pipe, &process->stderr_pipe}) {
    std::string stream = pipe == &process->stdout_pipe ? "stdout" : "stderr";
    auto reader = start_reader(stream, path, std::move(*pipe), sender);
    if (!reader) {
      // Without both readers the output cannot be collected: end the script
      // rather than leave it writing into a pipe nobody reads.
      process->stdout_pipe.close();
      process->stderr_pipe.close();
      ::kill(process->pid, SIGKILL);
      (void)wait_streamed_process(process->pid);
      // With the script killed its end of the pipe closes, which lets a reader already running
      // finish. It must be joined, since destroying a joinable std::thread terminates the program.
      for (auto& started : readers) started.join();
      return fail("failed to start " + stream + " reader for channel plugin script '" + path + "': " + reader.error());
    }
    readers.push_back(std::move(*reader));
  }
  // Drops this thread's own sender; from here on only the readers hold one.
  sender = Sender<ReaderMessage>();

  std::vector<std::string> output;
  // The end marks decide when to stop: with two readers, the second mark ends the loop. A second
  // without a message just means a quiet script, so there is no limit on the run time.
  for (std::size_t ended = 0; ended < readers.size();) {
    auto message = receiver.receive_for(1s);
    if (!message) continue;
    if (message->ended) {
      ++ended;
      continue;
    }
    std::fprintf(stderr, "[channel-plugin:%s:%s] %s\n", script_id.c_str(), message->stream.c_str(),
                 diagnostic_text(message->text).c_str());
    log.send(message->stream, message->text);
    // Lines of both streams are kept in the order they arrived, so the collected output mixes them
    // as the interface showed them.
    output.push_back(std::move(message->text));
  }
  for (auto& reader : readers) reader.join();

  // Asked for only after both pipes have been read to their end; a script blocked on a full pipe
  // would otherwise never exit.
  auto waited = wait_streamed_process(process->pid);
  if (!waited) return fail("failed to wait for channel plugin script '" + path + "': " + waited.error());
  std::string joined;
  for (const auto& line : output) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }

  // The exit code is itself optional. An empty one does not equal 0, so a script that ended
  // without a code is a failure and reported as "unknown".
  if (*waited == 0) {
    std::fprintf(stderr, "[channel-plugin] finished script_id='%s' target_os='%s' status='success'\n",
                 script_id.c_str(), target.c_str());
    log.send("system", "Finished " + script_id + " on " + target + " successfully.");
    return InstallWeixinChannelPluginResponse{target, path, std::move(joined)};
  }
  const std::string code = waited->has_value() ? std::to_string(**waited) : "unknown";
  std::fprintf(stderr, "[channel-plugin] finished script_id='%s' target_os='%s' status='error' exit_code='%s'\n",
               script_id.c_str(), target.c_str(), code.c_str());
  log.send("system", "Failed " + script_id + " on " + target + " with exit code " + code + ".");
  return fail(with_detail("channel plugin script '" + path + "' failed (exit code: " + code + ")", joined));
}

// Names a run by the milliseconds since the epoch: 1500 ms gives "weixin-1500". A clock set before
// the epoch gives plain "weixin", which avoids a minus sign in the name.
std::string weixin_run_id() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? std::string("weixin") : "weixin-" + std::to_string(ms);
}

Result<InstallWeixinChannelPluginResponse> run_remote_channel_plugin_script(
    AppHandle& app, const std::string& target, const RemoteTarnwickConnectionRequest& remote) {
  // Checked before anything else, so no session is opened for a target that cannot be served.
  if (target == kTargetWindows) return fail("remote windows channel plugin install is not supported in this flow");
  auto script = resolve_channel_plugin_script_path(app, target);
  if (!script) return fail("missing channel plugin install script for target '" + target + "'");
  // The staging helper works on a list of steps; this install is a list of one.
  const std::vector<InstallPipelineStep> steps{{std::string(kWeixinRemoteStepName), *script}};
  const std::string run_id = weixin_run_id();

  auto session = open_remote_ssh_session(remote, kSshLongRunTimeout);
  if (!session) return fail(session.error());
  auto staged = stage_remote_install_pipeline_scripts(*session, run_id, steps);
  if (!staged) return fail(staged.error());
  const auto& [folder, staged_steps] = *staged;
  if (staged_steps.empty()) return fail("failed to stage remote channel plugin script");
  const std::string& staged_path = staged_steps.front().remote_script_path;

  // Quoting keeps the folder and the path single words for the remote shell. If the cd fails, the
  // script is not run and the failed cd gives the exit status.
  auto capture = ssh_exec_capture(*session, "cd " + shell_single_quote(folder) + " && /bin/bash " +
                                                shell_single_quote(staged_path));
  (void)ssh_exec_capture(*session, "rm -rf " + shell_single_quote(folder));
  // Looked at only after the folder's removal has been tried, so a failed run does not skip the
  // clean-up. The result of the removal itself is ignored.
  if (!capture) return fail(capture.error());

  std::string output = clean_tarnwick_output_text(capture->stdout_text);
  const std::string errors = clean_tarnwick_output_text(capture->stderr_text);
  // Standard error follows standard output, with a line break only between two non-empty parts:
  // "a" and "b" give "a\nb", while an empty output gives just "b".
  if (!errors.empty()) output += (output.empty() ? "" : "\n") + errors;

  // A script ended by a signal has not finished its work.
  if (capture->exit_status == 0 && !capture->exit_signal)
    return InstallWeixinChannelPluginResponse{target, staged_path, std::move(output)};
  return fail(with_detail(
      "remote channel plugin script '" + staged_path + "' failed (exit code: " + remote_exit_code_text(*capture) + ")",
      output));
}

}  // namespace

std::optional<fs::path> resolve_channel_plugin_script_path(const AppHandle& app, std::string_view target) {
  const std::string extension = target == kTargetWindows ? "ps1" : "sh";
  fs::path path = scripts_root(app) / "channel_plugins" / std::string(target) /
                  (std::string(kWeixinScriptId) + "." + extension);
  // With an error_code, exists() does not throw; a path that cannot be examined counts as missing.
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;  // links followed
  return path;
}

Result<InstallWeixinChannelPluginResponse> install_weixin_channel_plugin_internal(
    AppHandle& app, std::optional<std::string> target_os, std::optional<RemoteTarnwickConnectionRequest> remote) {
  const std::string target = target_os ? normalize_target_os(target_os)
                                       : std::string(remote ? kTargetLinux : host_target_os());
  // Only a local run can be skipped; a remote one goes ahead without asking whether the plugin is
  // there. The skipped answer carries a fixed marker in place of a script path.
  if (!remote && validate_local_tarnwick_plugin_ready(kWeixinPluginId)) {
    std::fprintf(stderr, "[weixin-install] plugin already ready locally; skipping reinstall target_os='%s'\n",
                 target.c_str());
    return InstallWeixinChannelPluginResponse{target, std::string(kWeixinAlreadyInstalledPath),
                                              std::string(kWeixinAlreadyInstalledOutput)};
  }
  std::fprintf(stderr, "[weixin-install] starting install target_os='%s' remote='%s'\n", target.c_str(),
               remote ? "true" : "false");
  if (remote) return run_remote_channel_plugin_script(app, target, *remote);
  return run_local_channel_plugin_script(app, target);
}

Result<InstallWeixinChannelPluginResponse> install_weixin_channel_plugin(AppHandle& app,
                                                                         InstallWeixinChannelPluginRequest request) {
  return install_weixin_channel_plugin_internal(app, std::move(request.target_os), std::move(request.remote));
}

}  // namespace studio
