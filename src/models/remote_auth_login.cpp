/*
 * Drives an interactive sign-in on a remote host through an ssh pseudo-terminal, logging its
 * output to a shared session and passing the user's replies back. The tunnel variant first frees
 * the callback port over an ssh session of its own, then marks the shared session as running and
 * starts the stream. One loop on the calling thread alternates between reading output and sending
 * queued input until the channel ends. Success means that the remote command exited with 0.
 */
#include "models/remote_auth_login.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_pty_stream.hpp"
#include "exec/ssh_session.hpp"
#include "models/auth_output_analysis.hpp"

namespace studio {

namespace {

// Bounds the extra delay before new input or output is noticed while the loop is idle, and keeps
// it from spinning.
constexpr std::chrono::milliseconds kIdlePause{80};
constexpr std::size_t kReadSize = 4096;
constexpr std::string_view kStartingMessage =
    "Starting remote OAuth login. The app will open your browser and, if needed, ask you to paste the redirect URL.";

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// The text is spliced into the ps and kill command lines, so only ASCII digits may pass.
bool is_process_id(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Who may be ended for holding the callback port: the runtime's own processes
// ("tarnwick" in the command line), but never this application or what it
// started ("tarnwick-studio"), which is there when the remote host is this
// machine.
bool is_stale_runtime_process(std::string_view command_line) {
  // "/opt/Tarnwick/run" qualifies; a line that holds "tarnwick-studio" anywhere does not, even if
  // "tarnwick" also occurs elsewhere in it.
  const std::string lower = ascii_lowercase(trim(command_line));
  return lower.find("tarnwick") != std::string::npos && lower.find("tarnwick-studio") == std::string::npos;
}

// Ends the stale runtime processes that listen on the port on the remote
// host, so that the sign-in can take its callback port there.
Result<void> free_remote_callback_port(const RemoteTarnwickConnectionRequest& connection, std::uint16_t port) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(session.error());
  const std::string port_text = std::to_string(port);
  // lsof exits with a failure when nothing listens; "|| true" turns that into status 0 with no
  // output, so a free port is not an error. With -t it prints bare process ids, one per line.
  auto listening = ssh_exec_capture(*session, "lsof -tiTCP:" + port_text + " -sTCP:LISTEN 2>/dev/null || true");
  if (!listening) return fail(listening.error());
  if (listening->exit_status != 0) {
    const std::string detail = merge_command_output(trim(listening->stderr_text), trim(listening->stdout_text));
    return fail(with_detail("failed to inspect remote callback port " + port_text, detail, ": "));
  }
  for (const std::string& pid_text : collect_trimmed_non_empty_lines(listening->stdout_text)) {
    if (!is_process_id(pid_text)) continue;
    // A process that has ended meanwhile gives empty text, which does not count as the runtime's,
    // so it is skipped.
    auto command = ssh_exec_capture(*session, "ps -p " + pid_text + " -o command= 2>/dev/null || true");
    if (!command) return fail(command.error());
    if (!is_stale_runtime_process(command->stdout_text)) continue;
    auto killed = ssh_exec_capture(*session, "kill -9 " + pid_text + " 2>/dev/null || true");
    if (!killed) return fail(killed.error());
  }
  return {};
}

// Hands every complete line of `pending` to the session and keeps the rest.
void append_complete_lines(std::string& pending, ModelAuthLoginSession& session) {
  // With "ab\ncd\nef" pending, "ab" and "cd" are logged, `start` ends at 6 and "ef" is kept. The
  // text is erased only after the loop because the logged views point into it.
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
    append_model_auth_login_log(session, std::string_view(pending).substr(start, end - start));
  pending.erase(0, start);
}

}  // namespace

Result<void> stream_remote_model_auth_login(const RemoteTarnwickConnectionRequest& connection,
                                            std::string_view command_text, SharedModelAuthLoginSession session,
                                            std::optional<Receiver<std::string>> input) {
  auto ssh = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!ssh) return fail(ssh.error());
  // The quoting makes the whole command one argument of bash -lc, a login shell, which reads the
  // remote user's profile first. The two variables ask programs for plain output.
  const std::string line = "TERM=dumb NO_COLOR=1 bash -lc " + shell_single_quote(command_text);

  auto opened = SshPtyStream::open(*ssh);
  if (!opened) return fail("failed to open ssh channel: " + opened.error());
  SshPtyStream& channel = *opened;
  // Set before the command starts, so that its error output arrives through the same reads as its
  // normal output. The terminal must likewise be requested before exec.
  if (auto merged = channel.merge_error_output(); !merged)
    return fail("failed to configure ssh extended data handling: " + merged.error());
  if (auto pty = channel.request_pty("xterm", 240, 80); !pty) return fail("failed to request ssh pty: " + pty.error());
  if (auto started = channel.exec(line); !started)
    return fail("failed to run remote auth login command: " + started.error());

  // A blocking read would hold up the user's input for as long as the remote command is silent,
  // for instance while it waits for that input.
  channel.set_non_blocking(true);
  Utf8StreamDecoder decoder;
  std::string pending;
  char buffer[kReadSize];
  for (;;) {
    auto got = channel.read_some(buffer, sizeof buffer);
    if (!got) {
      channel.set_non_blocking(false);
      return fail("failed to read remote auth login output: " + got.error());
    }
    if (*got > 0) {
      // A read can end in the middle of a character or a line, so the decoder and `pending` both
      // live across the passes of the loop.
      pending += decoder.feed(std::string_view(buffer, *got));
      append_complete_lines(pending, *session);
    }

    bool wrote = false;
    if (input) {
      // Sends everything queued, each text followed by a carriage return, which is what the Enter
      // key sends at a terminal.
      while (auto text = input->try_receive()) {
        if (auto written = channel.write_all(*text); !written)
          return fail("failed to write remote auth login input: " + written.error());
        if (auto written = channel.write_all("\r"); !written)
          return fail("failed to write remote auth login carriage return: " + written.error());
        // The library sends what it is given at once: there is nothing to
        // flush (its flush would throw away output not yet read).
        note_model_auth_login_input_written(*session);
        wrote = true;
      }
    }

    // Tested after the bytes just read were logged, so leaving the loop does not drop them.
    if (channel.at_eof()) break;
    // Sleeps only when nothing moved in either direction, so a long burst of output is read
    // without pauses.
    if (*got == 0 && !wrote) std::this_thread::sleep_for(kIdlePause);
  }

  // A last line without a line feed was never logged by the loop; it is added here unless blank.
  pending += decoder.finish();
  if (!is_blank(pending)) append_model_auth_login_log(*session, trim(pending));
  // Back to blocking, so that the wait for the close really waits; the exit status is read only
  // after it.
  channel.set_non_blocking(false);
  if (auto closed = channel.wait_closed(); !closed)
    return fail("failed to close ssh auth login channel: " + closed.error());
  auto status = channel.exit_status();
  if (!status) return fail("failed to read remote auth login exit status: " + status.error());
  // A command ended by a signal reports no status: it did not succeed.
  if (*status != 0) return fail("remote auth login failed (exit code: " + exit_code_text(*status) + ")");
  return {};
}

Result<void> run_remote_model_auth_login_with_local_tunnel(const RemoteTarnwickConnectionRequest& connection,
                                                           std::string_view command_text,
                                                           std::optional<std::uint16_t> port_to_free,
                                                           SharedModelAuthLoginSession session,
                                                           Receiver<std::string> input) {
  // An absent port or port 0 skips this step. If freeing fails, the session's state has not been
  // touched yet.
  if (port_to_free && *port_to_free != 0) {
    if (auto freed = free_remote_callback_port(connection, *port_to_free); !freed) return freed;
  }
  {
    // The inner block releases the lock before streaming starts; otherwise it would be held for
    // the whole sign-in.
    std::lock_guard guard(session->lock);
    session->state.status = ModelAuthLoginStatus::running;
    session->state.message = std::string(kStartingMessage);
  }
  return stream_remote_model_auth_login(connection, command_text, std::move(session), std::move(input));
}

}  // namespace studio
