#include "exec/scp_transfer.hpp"

#include <libssh2.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace studio {

ScpReceive::ScpReceive(ScpReceive&& other) noexcept
    : session_(other.session_), channel_(std::exchange(other.channel_, nullptr)), size_(other.size_),
      received_(other.received_) {}

ScpReceive::~ScpReceive() {
  if (channel_) session_->free_channel(channel_);
}

Result<std::size_t> ScpReceive::read(char* buffer, std::size_t capacity) {
  if (received_ >= size_ || capacity == 0) return 0;
  // The host follows the file with a status byte: never read past the size.
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - received_));
  ssize_t n = libssh2_channel_read(channel_, buffer, want);
  if (n < 0) return fail(session_->last_error_text());
  if (n == 0)
    return fail("the transfer ended after " + std::to_string(received_) + " of " + std::to_string(size_) + " bytes");
  received_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

Result<ScpReceive> ssh_scp_receive(SshSession& session, const std::string& remote_path) {
  libssh2_struct_stat info{};
  LIBSSH2_CHANNEL* channel = libssh2_scp_recv2(session.raw(), remote_path.c_str(), &info);
  if (!channel) return fail(session.last_error_text());
  return ScpReceive(session, channel, static_cast<std::uint64_t>(info.st_size));
}

ScpSend::ScpSend(ScpSend&& other) noexcept
    : session_(other.session_), channel_(std::exchange(other.channel_, nullptr)), size_(other.size_),
      sent_(other.sent_) {}

ScpSend::~ScpSend() {
  if (channel_) (void)finish();
}

Result<void> ScpSend::write(std::string_view bytes) {
  if (!channel_) return fail("the transfer has already ended");
  if (bytes.size() > size_ - sent_) return fail("more bytes than the announced size of " + std::to_string(size_));
  while (!bytes.empty()) {
    ssize_t n = libssh2_channel_write(channel_, bytes.data(), bytes.size());
    if (n < 0) return fail(session_->last_error_text());
    bytes.remove_prefix(static_cast<std::size_t>(n));
    sent_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> ScpSend::finish() {
  if (!channel_) return {};
  Result<void> outcome;
  if (sent_ != size_) {
    outcome = fail("the transfer ended after " + std::to_string(sent_) + " of " + std::to_string(size_) + " bytes");
  } else if (libssh2_channel_send_eof(channel_) != 0 || libssh2_channel_wait_eof(channel_) != 0 ||
             libssh2_channel_wait_closed(channel_) != 0) {
    outcome = fail(session_->last_error_text());
  }
  session_->free_channel(channel_);
  channel_ = nullptr;
  return outcome;
}

Result<ScpSend> ssh_scp_send(SshSession& session, const std::string& remote_path, int mode, std::uint64_t size) {
  LIBSSH2_CHANNEL* channel =
      libssh2_scp_send64(session.raw(), remote_path.c_str(), mode, static_cast<libssh2_int64_t>(size), 0, 0);
  if (!channel) return fail(session.last_error_text());
  return ScpSend(session, channel, size);
}

}  // namespace studio
