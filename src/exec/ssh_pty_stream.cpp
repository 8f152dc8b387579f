#include "exec/ssh_pty_stream.hpp"

#include <libssh/libssh.h>

#include <string>
#include <utility>

#include "core/text.hpp"
#include "exec/ssh_command_end.hpp"

namespace studio {

namespace {

// A blocking library call: every one of them waits at most the session's limit.
Result<void> checked(SshSession& session, int rc) {
  if (rc != SSH_OK) return fail(session.last_error_text());
  return {};
}

}  // namespace

SshPtyStream::SshPtyStream(SshSession& session, ssh_channel channel, std::unique_ptr<SshCommandEnd> end)
    : session_(&session), channel_(channel), end_(std::move(end)) {}

Result<SshPtyStream> SshPtyStream::open(SshSession& session) {
  auto end = std::make_unique<SshCommandEnd>();
  auto channel = open_ssh_channel(session, *end);
  if (!channel) return fail(std::move(channel.error()));
  return SshPtyStream(session, *channel, std::move(end));
}

SshPtyStream::SshPtyStream(SshPtyStream&& other) noexcept
    : session_(other.session_),
      channel_(std::exchange(other.channel_, nullptr)),
      end_(std::move(other.end_)),
      non_blocking_(other.non_blocking_),
      merged_(other.merged_) {}

SshPtyStream::~SshPtyStream() {
  if (channel_) session_->free_channel(channel_);
}

Result<void> SshPtyStream::merge_error_output() {
  // The library keeps the two streams apart: reads take from both.
  merged_ = true;
  return {};
}

Result<void> SshPtyStream::request_pty(std::string_view term, std::uint16_t columns, std::uint16_t rows) {
  return checked(*session_, ssh_channel_request_pty_size(channel_, std::string(term).c_str(), columns, rows));
}

Result<void> SshPtyStream::exec(std::string_view command_line) {
  // Sent as a C string: the host would run only what comes before a NUL.
  if (holds_nul_byte(command_line)) return fail(nul_byte_text());
  return checked(*session_, ssh_channel_request_exec(channel_, std::string(command_line).c_str()));
}

void SshPtyStream::set_non_blocking(bool non_blocking) {
  non_blocking_ = non_blocking;
  session_->set_blocking(!non_blocking);
}

namespace {

// What one read gives: bytes, 0 when none wait or the stream has ended.
Result<std::size_t> read_stream(SshSession& session, ssh_channel channel, char* buffer, std::size_t size,
                                bool non_blocking, int is_stderr) {
  auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
  int n = non_blocking ? ssh_channel_read_nonblocking(channel, buffer, capacity, is_stderr)
                       : ssh_channel_read(channel, buffer, capacity, is_stderr);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (n == SSH_EOF) return std::size_t{0};
  return fail(session.last_error_text());
}

}  // namespace

Result<std::size_t> SshPtyStream::read_some(char* buffer, std::size_t size) {
  auto got = read_stream(*session_, channel_, buffer, size, non_blocking_, 0);
  if (!got || *got > 0 || !merged_) return got;
  return read_stream(*session_, channel_, buffer, size, true, 1);
}

Result<std::size_t> SshPtyStream::read_some_stderr(char* buffer, std::size_t size) {
  return read_stream(*session_, channel_, buffer, size, non_blocking_, 1);
}

bool SshPtyStream::at_eof() const { return ssh_channel_is_eof(channel_) != 0; }

Result<void> SshPtyStream::write_all(std::string_view bytes) {
  // Typed input is short: it is written in blocking mode, so a stalled
  // connection fails it after the session's limit instead of spinning.
  const bool restore = non_blocking_;
  if (restore) set_non_blocking(false);
  Result<void> outcome;
  while (!bytes.empty()) {
    int n = ssh_channel_write(channel_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (n <= 0) {
      outcome = fail(session_->last_error_text());
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (restore) set_non_blocking(true);
  return outcome;
}

Result<void> SshPtyStream::wait_closed() {
  auto ended = exit_status();
  if (!ended) return fail(std::move(ended.error()));
  return {};
}

Result<std::optional<int>> SshPtyStream::exit_status() {
  if (non_blocking_) set_non_blocking(false);
  auto ended = end_->wait(*session_, channel_);
  if (!ended) return fail(std::move(ended.error()));
  if (end_->signal()) return std::optional<int>();
  return std::optional<int>(*ended);
}

}  // namespace studio
