#include "exec/remote_command.hpp"

#include <libssh2.h>
#include <poll.h>

#include <chrono>
#include <optional>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"

namespace studio {

namespace {

// What the library itself says when a blocking call outwaits the session's limit.
constexpr std::string_view kTimedOut = "Timed out waiting on socket";

// Capture runs non-blocking, so that both output streams can be drained in turn
// (a command that fills one stream while the other is being waited for would
// otherwise stall); the session goes back to blocking mode afterwards.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(SshSession& session) : session_(session) {
    libssh2_session_set_blocking(session_.raw(), 0);
  }
  ~NonBlockingScope() { libssh2_session_set_blocking(session_.raw(), 1); }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  SshSession& session_;
};

// The library may already hold, read off the socket, what a call is waiting
// for (one call can take in packets meant for the other output stream), so a
// quiet socket is never waited on for long: each wait is a short slice, and
// the caller gives up only after the session's limit passes without progress.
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

// Waits one slice for the socket in the directions the library is blocked on;
// false once the idle limit has passed.
bool wait_socket(SshSession& session, const IdleLimit& idle) {
  if (idle.passed()) return false;
  int directions = libssh2_session_block_directions(session.raw());
  short events = 0;
  if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
  if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  if (events == 0) events = POLLIN;
  pollfd fd{session.socket(), events, 0};
  // A socket error or a signal is met by the library's next call.
  ::poll(&fd, 1, static_cast<int>(kWaitSlice.count()));
  return true;
}

// Repeats a library call that would block until it gives an answer; the time
// limit gives LIBSSH2_ERROR_TIMEOUT with the library's own wording.
template <class Call>
int until_done(SshSession& session, Call call) {
  IdleLimit idle(session);
  for (;;) {
    int rc = call();
    if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
    if (!wait_socket(session, idle)) {
      libssh2_session_set_last_error(session.raw(), LIBSSH2_ERROR_TIMEOUT, kTimedOut.data());
      return LIBSSH2_ERROR_TIMEOUT;
    }
  }
}

class ChannelScope {
 public:
  ChannelScope(SshSession& session, LIBSSH2_CHANNEL* channel) : session_(session), channel_(channel) {}
  ~ChannelScope() { session_.free_channel(channel_); }
  ChannelScope(const ChannelScope&) = delete;
  ChannelScope& operator=(const ChannelScope&) = delete;
  LIBSSH2_CHANNEL* get() const { return channel_; }

 private:
  SshSession& session_;
  LIBSSH2_CHANNEL* channel_;
};

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

Result<SshCapture> capture(SshSession& session, std::string_view line, bool pty,
                           std::optional<std::string_view> input = std::nullopt,
                           std::optional<std::size_t> stdout_limit = std::nullopt) {
  NonBlockingScope non_blocking(session);
  LIBSSH2_SESSION* raw = session.raw();

  LIBSSH2_CHANNEL* opened = nullptr;
  IdleLimit opening(session);
  for (;;) {
    opened = libssh2_channel_open_session(raw);
    if (opened || libssh2_session_last_errno(raw) != LIBSSH2_ERROR_EAGAIN) break;
    if (!wait_socket(session, opening)) {
      libssh2_session_set_last_error(raw, LIBSSH2_ERROR_TIMEOUT, kTimedOut.data());
      break;
    }
  }
  if (!opened) return fail("failed to open ssh channel: " + session.last_error_text());
  ChannelScope channel(session, opened);

  if (pty) {
    if (until_done(session, [&] {
          return libssh2_channel_handle_extended_data2(channel.get(), LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE);
        }) != 0)
      return fail("failed to configure ssh extended data handling: " + session.last_error_text());
    if (until_done(session, [&] {
          return libssh2_channel_request_pty_ex(channel.get(), "xterm", 5, nullptr, 0, 240, 80, 0, 0);
        }) != 0)
      return fail("failed to request ssh pty: " + session.last_error_text());
  }
  if (until_done(session, [&] {
        return libssh2_channel_process_startup(channel.get(), "exec", 4, line.data(),
                                               static_cast<unsigned>(line.size()));
      }) != 0)
    return fail("failed to run remote command: " + session.last_error_text());

  SshCapture result;
  struct Stream {
    int id;
    std::string* text;
    std::string_view error_prefix;
    bool done;
  };
  Stream streams[2] = {{0, &result.stdout_text, "failed to read remote stdout: ", false},
                       {SSH_EXTENDED_DATA_STDERR, &result.stderr_text,
                        "failed to read remote stderr: ", pty}};
  // Input goes out in the same loop that drains the output, so a command that
  // answers while it reads never stalls on a full window; then end of input.
  std::size_t written = 0;
  bool input_closed = !input.has_value();
  char buffer[64 * 1024];
  IdleLimit idle(session);
  while (!streams[0].done || !streams[1].done) {
    bool progressed = false;
    while (!input_closed) {
      if (written < input->size()) {
        ssize_t n = libssh2_channel_write(channel.get(), input->data() + written, input->size() - written);
        if (n == LIBSSH2_ERROR_EAGAIN) break;
        if (n < 0) return fail("failed to write remote stdin: " + session.last_error_text());
        written += static_cast<std::size_t>(n);
        progressed = true;
        continue;
      }
      int rc = libssh2_channel_send_eof(channel.get());
      if (rc == LIBSSH2_ERROR_EAGAIN) break;
      if (rc != 0) return fail("failed to write remote stdin: " + session.last_error_text());
      input_closed = true;
    }
    for (auto& stream : streams) {
      while (!stream.done) {
        ssize_t n = libssh2_channel_read_ex(channel.get(), stream.id, buffer, sizeof buffer);
        if (n > 0) {
          stream.text->append(buffer, static_cast<std::size_t>(n));
          progressed = true;
          if (stream.id == 0 && stdout_limit && result.stdout_text.size() > *stdout_limit) {
            // Closing ends the host's side of the command; the session stays usable.
            (void)until_done(session, [&] { return libssh2_channel_close(channel.get()); });
            result.stdout_cut = true;
            result.exit_status = -1;
            return result;
          }
        } else if (n == 0) {
          stream.done = true;
        } else if (n == LIBSSH2_ERROR_EAGAIN) {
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
      return fail(std::string(waiting.error_prefix) + std::string(kTimedOut));
    }
  }
  if (!is_valid_utf8(result.stdout_text)) return fail("failed to read remote stdout: " + std::string(kNotUtf8));
  if (!is_valid_utf8(result.stderr_text)) return fail("failed to read remote stderr: " + std::string(kNotUtf8));

  if (until_done(session, [&] { return libssh2_channel_wait_closed(channel.get()); }) != 0)
    return fail("failed to close ssh channel: " + session.last_error_text());

  result.exit_status = libssh2_channel_get_exit_status(channel.get());
  char* signal_name = nullptr;
  std::size_t signal_length = 0;
  if (libssh2_channel_get_exit_signal(channel.get(), &signal_name, &signal_length, nullptr, nullptr, nullptr,
                                      nullptr) != 0)
    return fail("failed to read remote exit status: " + session.last_error_text());
  if (signal_name) {
    result.exit_signal = std::string(signal_name, signal_length);
    result.exit_status = -1;
    libssh2_free(raw, signal_name);
  }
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
