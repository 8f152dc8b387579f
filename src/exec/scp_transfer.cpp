#include "exec/scp_transfer.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/text.hpp"

// The library marks its SCP functions deprecated in favour of SFTP; a host
// needs no SFTP subsystem for these copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace studio {

namespace {

// Ends the copy within the teardown limit and frees it.
void end_copy(SshSession& session, ssh_scp scp) {
  session.tear_down([&] { return ssh_scp_close(scp) == SSH_OK; });
  ssh_scp_free(scp);
}

// A copy whose first steps failed: the library's text for the failure (the
// host's message in it keeps its line feed).
std::string failed_start(SshSession& session, ssh_scp scp) {
  std::string text = trimmed(session.last_error_text());
  if (scp) end_copy(session, scp);
  return text;
}

}  // namespace

ScpReceive::ScpReceive(ScpReceive&& other) noexcept
    : session_(other.session_), scp_(std::exchange(other.scp_, nullptr)), size_(other.size_),
      received_(other.received_) {}

ScpReceive::~ScpReceive() {
  if (scp_) end_copy(*session_, scp_);
}

Result<std::size_t> ScpReceive::read(char* buffer, std::size_t capacity) {
  if (received_ >= size_ || capacity == 0) return 0;
  // The host follows the file with a status byte: never read past the size.
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - received_));
  int n = ssh_scp_read(scp_, buffer, want);
  if (n < 0) return fail(session_->last_error_text());
  if (n == 0)
    return fail("the transfer ended after " + std::to_string(received_) + " of " + std::to_string(size_) + " bytes");
  received_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

Result<ScpReceive> ssh_scp_receive(SshSession& session, const std::string& remote_path) {
  if (holds_nul_byte(remote_path)) return fail(nul_byte_text());
  ssh_scp scp = ssh_scp_new(session.raw(), SSH_SCP_READ, remote_path.c_str());
  if (!scp || ssh_scp_init(scp) != SSH_OK || ssh_scp_pull_request(scp) != SSH_SCP_REQUEST_NEWFILE)
    return fail(failed_start(session, scp));
  std::uint64_t size = ssh_scp_request_get_size64(scp);
  if (ssh_scp_accept_request(scp) != SSH_OK) return fail(failed_start(session, scp));
  return ScpReceive(session, scp, size);
}

ScpSend::ScpSend(ScpSend&& other) noexcept
    : session_(other.session_), scp_(std::exchange(other.scp_, nullptr)), size_(other.size_), sent_(other.sent_) {}

ScpSend::~ScpSend() {
  if (scp_) (void)finish();
}

Result<void> ScpSend::write(std::string_view bytes) {
  if (!scp_) return fail("the transfer has already ended");
  if (bytes.size() > size_ - sent_) return fail("more bytes than the announced size of " + std::to_string(size_));
  if (bytes.empty()) return {};
  if (ssh_scp_write(scp_, bytes.data(), bytes.size()) != SSH_OK) return fail(session_->last_error_text());
  sent_ += bytes.size();
  return {};
}

Result<void> ScpSend::finish() {
  if (!scp_) return {};
  Result<void> outcome;
  if (sent_ != size_) {
    outcome = fail("the transfer ended after " + std::to_string(sent_) + " of " + std::to_string(size_) + " bytes");
  } else if ((size_ == 0 && ssh_scp_write(scp_, "", 0) != SSH_OK) || ssh_scp_close(scp_) != SSH_OK) {
    // Closing waits for the host to end its side: the file is then complete.
    outcome = fail(session_->last_error_text());
  }
  end_copy(*session_, scp_);
  scp_ = nullptr;
  return outcome;
}

Result<ScpSend> ssh_scp_send(SshSession& session, const std::string& remote_path, int mode, std::uint64_t size) {
  // The path goes to the host's scp as a C string, cut at a NUL.
  if (holds_nul_byte(remote_path)) return fail(nul_byte_text());
  ssh_scp scp = ssh_scp_new(session.raw(), SSH_SCP_WRITE, remote_path.c_str());
  // The host writes the file at the path it was given; the name sent along is only a formality.
  const std::string name = std::filesystem::path(remote_path).filename().string();
  if (!scp || ssh_scp_init(scp) != SSH_OK || ssh_scp_push_file64(scp, name.c_str(), size, mode) != SSH_OK)
    return fail(failed_start(session, scp));
  return ScpSend(session, scp, size);
}

}  // namespace studio

#pragma GCC diagnostic pop
