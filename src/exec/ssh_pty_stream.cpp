#include "exec/ssh_pty_stream.hpp"

#include <libssh2.h>

#include <string>
#include <utility>

namespace studio {

namespace {

// A blocking library call: every one of them waits at most the session's limit.
Result<void> checked(SshSession& session, int rc) {
  if (rc != 0) return fail(session.last_error_text());
  return {};
}

}  // namespace

Result<SshPtyStream> SshPtyStream::open(SshSession& session) {
  LIBSSH2_CHANNEL* channel = libssh2_channel_open_session(session.raw());
  if (!channel) return fail(session.last_error_text());
  return SshPtyStream(session, channel);
}

SshPtyStream::SshPtyStream(SshPtyStream&& other) noexcept
    : session_(other.session_), channel_(std::exchange(other.channel_, nullptr)), non_blocking_(other.non_blocking_) {}

SshPtyStream::~SshPtyStream() {
  if (channel_) session_->free_channel(channel_);
}

Result<void> SshPtyStream::merge_error_output() {
  return checked(*session_, libssh2_channel_handle_extended_data2(channel_, LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE));
}

Result<void> SshPtyStream::request_pty(std::string_view term, std::uint16_t columns, std::uint16_t rows) {
  return checked(*session_, libssh2_channel_request_pty_ex(channel_, term.data(), static_cast<unsigned>(term.size()),
                                                           nullptr, 0, columns, rows, 0, 0));
}

Result<void> SshPtyStream::exec(std::string_view command_line) {
  return checked(*session_, libssh2_channel_process_startup(channel_, "exec", 4, command_line.data(),
                                                            static_cast<unsigned>(command_line.size())));
}

void SshPtyStream::set_non_blocking(bool non_blocking) {
  non_blocking_ = non_blocking;
  libssh2_session_set_blocking(session_->raw(), non_blocking ? 0 : 1);
}

Result<std::size_t> SshPtyStream::read_some(char* buffer, std::size_t size) {
  ssize_t n = libssh2_channel_read(channel_, buffer, size);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (n == LIBSSH2_ERROR_EAGAIN) return std::size_t{0};
  return fail(session_->last_error_text());
}

Result<std::size_t> SshPtyStream::read_some_stderr(char* buffer, std::size_t size) {
  ssize_t n = libssh2_channel_read_stderr(channel_, buffer, size);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (n == LIBSSH2_ERROR_EAGAIN) return std::size_t{0};
  return fail(session_->last_error_text());
}

bool SshPtyStream::at_eof() const { return libssh2_channel_eof(channel_) == 1; }

Result<void> SshPtyStream::write_all(std::string_view bytes) {
  // Typed input is short: it is written in blocking mode, so a stalled
  // connection fails it after the session's limit instead of spinning.
  const bool restore = non_blocking_;
  if (restore) set_non_blocking(false);
  Result<void> outcome;
  while (!bytes.empty()) {
    ssize_t n = libssh2_channel_write(channel_, bytes.data(), bytes.size());
    if (n < 0) {
      outcome = fail(session_->last_error_text());
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (restore) set_non_blocking(true);
  return outcome;
}

Result<void> SshPtyStream::wait_closed() {
  if (non_blocking_) set_non_blocking(false);
  return checked(*session_, libssh2_channel_wait_closed(channel_));
}

Result<std::optional<int>> SshPtyStream::exit_status() {
  if (non_blocking_) set_non_blocking(false);
  int status = libssh2_channel_get_exit_status(channel_);
  char* signal_name = nullptr;
  std::size_t signal_length = 0;
  if (libssh2_channel_get_exit_signal(channel_, &signal_name, &signal_length, nullptr, nullptr, nullptr, nullptr) != 0)
    return fail(session_->last_error_text());
  if (signal_name) {
    libssh2_free(session_->raw(), signal_name);
    return std::optional<int>();
  }
  return std::optional<int>(status);
}

}  // namespace studio
