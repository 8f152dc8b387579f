#include "exec/remote_command.hpp"

#include <libssh/libssh.h>
#include <poll.h>

#include <algorithm>

#include <chrono>
#include <optional>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "exec/ssh_command_end.hpp"

namespace studio {

namespace {

// Capture runs non-blocking, so that both output streams can be drained in turn
// (a command that fills one stream while the other is being waited for would
// otherwise stall); the session goes back to blocking mode afterwards.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(SshSession& session) : session_(session) { session_.set_blocking(false); }
  ~NonBlockingScope() { session_.set_blocking(true); }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  SshSession& session_;
};

// The library may already hold, read off the socket, what a call is waiting
// for, so a quiet socket is never waited on for long: each wait is a short
// slice, and the caller gives up only after the session's limit passes
// without progress.
constexpr std::chrono::milliseconds kWaitSlice{100};

class IdleLimit {
 public:
  explicit IdleLimit(SshSession& session) : limit_(session.timeout()) { progressed(); }
  void progressed() { deadline_ = std::chrono::steady_clock::now() + limit_; }
  bool passed() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  std::chrono::steady_clock::duration limit_;
  std::chrono::steady_clock::time_point deadline_;
};

// Waits one slice for the socket (and for room to write when the library has
// output queued); false once the idle limit has passed.
bool wait_socket(SshSession& session, const IdleLimit& idle) {
  if (idle.passed()) return false;
  short events = POLLIN;
  if (ssh_get_poll_flags(session.raw()) & SSH_WRITE_PENDING) events |= POLLOUT;
  pollfd fd{session.socket(), events, 0};
  // A socket error or a signal is met by the library's next call.
  ::poll(&fd, 1, static_cast<int>(kWaitSlice.count()));
  return true;
}

class ChannelScope {
 public:
  ChannelScope(SshSession& session, ssh_channel channel) : session_(session), channel_(channel) {}
  ~ChannelScope() { session_.free_channel(channel_); }
  ChannelScope(const ChannelScope&) = delete;
  ChannelScope& operator=(const ChannelScope&) = delete;
  ssh_channel get() const { return channel_; }

 private:
  SshSession& session_;
  ssh_channel channel_;
};

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

Result<SshCapture> capture(SshSession& session, std::string_view line, bool pty,
                           std::optional<std::string_view> input = std::nullopt,
                           std::optional<std::size_t> stdout_limit = std::nullopt) {
  // The library sends the line as a C string: the host would run only what comes before a NUL.
  if (holds_nul_byte(line)) return fail("failed to run remote command: " + nul_byte_text());
  SshCommandEnd end;
  auto opened = open_ssh_channel(session, end);
  if (!opened) return fail("failed to open ssh channel: " + opened.error());
  ChannelScope channel(session, *opened);
  if (pty && ssh_channel_request_pty_size(channel.get(), "xterm", 240, 80) != SSH_OK)
    return fail("failed to request ssh pty: " + session.last_error_text());
  if (ssh_channel_request_exec(channel.get(), std::string(line).c_str()) != SSH_OK)
    return fail("failed to run remote command: " + session.last_error_text());

  SshCapture result;
  struct Stream {
    int is_stderr;
    std::string* text;
    std::string_view error_prefix;
    bool done;
  };
  // A pseudo-terminal merges error output into the output.
  Stream streams[2] = {{0, &result.stdout_text, "failed to read remote stdout: ", false},
                       {1, pty ? &result.stdout_text : &result.stderr_text, "failed to read remote stderr: ", false}};
  {
    NonBlockingScope non_blocking(session);
    // Input goes out in the same loop that drains the output, never more than
    // the host's window takes, so a command that answers while it reads never
    // stalls; then end of input.
    std::size_t written = 0;
    bool input_closed = !input.has_value();
    char buffer[64 * 1024];
    IdleLimit idle(session);
    while (!streams[0].done || !streams[1].done) {
      bool progressed = false;
      while (!input_closed) {
        if (written < input->size()) {
          std::size_t room = std::min<std::size_t>(ssh_channel_window_size(channel.get()), input->size() - written);
          if (room == 0) break;
          int n = ssh_channel_write(channel.get(), input->data() + written, static_cast<std::uint32_t>(room));
          if (n < 0) return fail("failed to write remote stdin: " + session.last_error_text());
          if (n == 0) break;
          written += static_cast<std::size_t>(n);
          progressed = true;
          continue;
        }
        if (ssh_channel_send_eof(channel.get()) == SSH_ERROR)
          return fail("failed to write remote stdin: " + session.last_error_text());
        input_closed = true;
      }
      for (auto& stream : streams) {
        while (!stream.done) {
          int n = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, stream.is_stderr);
          if (n > 0) {
            stream.text->append(buffer, static_cast<std::size_t>(n));
            progressed = true;
            if (!stream.is_stderr && stdout_limit && result.stdout_text.size() > *stdout_limit) {
              // Closing the channel ends the host's side of the command; the session stays usable.
              result.stdout_cut = true;
              result.exit_status = -1;
              return result;
            }
          } else if (n == SSH_EOF) {
            stream.done = true;
          } else if (n == 0) {
            break;
          } else {
            return fail(std::string(stream.error_prefix) + session.last_error_text());
          }
        }
      }
      if (progressed) idle.progressed();
      if (progressed || (streams[0].done && streams[1].done)) continue;
      if (!wait_socket(session, idle)) {
        const Stream& waiting = streams[0].done ? streams[1] : streams[0];
        return fail(std::string(waiting.error_prefix) + std::string(kSshTimedOut));
      }
    }
  }
  if (!is_valid_utf8(result.stdout_text)) return fail("failed to read remote stdout: " + std::string(kNotUtf8));
  if (!is_valid_utf8(result.stderr_text)) return fail("failed to read remote stderr: " + std::string(kNotUtf8));

  auto status = end.wait(session, channel.get());
  if (!status) return fail("failed to close ssh channel: " + status.error());
  result.exit_status = *status;
  result.exit_signal = end.signal();
  return result;
}

}  // namespace

std::string remote_exit_code_text(const SshCapture& capture) {
  return capture.exit_signal ? "unknown" : std::to_string(capture.exit_status);
}

std::string remote_exit_failure_text(std::string_view prefix, const SshCapture& capture) {
  std::string text = std::string(prefix) + " (exit code: " + remote_exit_code_text(capture) + ")";
  if (auto error = trim(capture.stderr_text); !error.empty()) text += ": " + bounded_text(error);
  return text;
}

Result<SshCapture> ssh_exec_capture(SshSession& session, std::string_view command_line) {
  return capture(session, command_line, false);
}

Result<SshCapture> ssh_exec_capture_bounded(SshSession& session, std::string_view command_line,
                                            std::size_t stdout_limit) {
  return capture(session, command_line, false, std::nullopt, stdout_limit);
}

Result<SshCapture> ssh_exec_capture_with_input(SshSession& session, std::string_view command_line,
                                               std::string_view input) {
  return capture(session, command_line, false, input);
}

Result<SshCapture> ssh_exec_bash_pty_capture(SshSession& session, std::string_view command) {
  return capture(session, "TERM=dumb NO_COLOR=1 bash -lc " + shell_single_quote(command), true);
}

Result<std::string> run_remote_tarnwick_command_owned(SshSession& session, std::vector<std::string> args) {
  std::string line = "tarnwick";
  for (const auto& arg : args) line += " " + shell_single_quote(arg);
  auto captured = ssh_exec_capture(session, line);
  if (!captured) return fail(captured.error());
  auto output = merge_command_output(clean_tarnwick_output_text(captured->stdout_text),
                                     clean_tarnwick_output_text(captured->stderr_text));
  auto text = trim(output);
  if (captured->exit_status == 0) return std::string(text);
  std::string error = "remote tarnwick command failed (exit code: " + remote_exit_code_text(*captured) + ")";
  if (!text.empty()) error += ". " + bounded_text(text);
  return fail(std::move(error));
}

Result<std::string> resolve_remote_home_dir(const RemoteTarnwickConnectionRequest& connection) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(session.error());
  auto captured = ssh_exec_capture(*session, R"(printf '%s' "$HOME")");
  if (!captured) return fail(captured.error());
  if (captured->exit_status != 0)
    return fail(remote_exit_failure_text("failed to resolve remote home directory", *captured));
  auto home = trim(captured->stdout_text);
  if (home.empty()) return fail("remote home directory is empty");
  return std::string(home);
}

}  // namespace studio
