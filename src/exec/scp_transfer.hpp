#pragma once

// Single-file copies over a signed-in session (SCP). Every read and write is
// bounded by the session's limit. The session must be in blocking mode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "exec/ssh_session.hpp"

struct ssh_scp_struct;

namespace studio {

// A remote file being received. Error texts are the library's own.
class ScpReceive {
 public:
  ScpReceive(ScpReceive&& other) noexcept;
  ScpReceive& operator=(ScpReceive&&) = delete;
  ~ScpReceive();  // ends the transfer

  std::uint64_t size() const { return size_; }  // as the host announced it
  // The next bytes of the file into `buffer`; 0 once the whole file has come.
  Result<std::size_t> read(char* buffer, std::size_t capacity);

 private:
  friend Result<ScpReceive> ssh_scp_receive(SshSession&, const std::string&);
  ScpReceive(SshSession& session, ssh_scp_struct* scp, std::uint64_t size)
      : session_(&session), scp_(scp), size_(size) {}
  SshSession* session_;
  ssh_scp_struct* scp_;
  std::uint64_t size_;
  std::uint64_t received_ = 0;
};

// A remote path holding a NUL byte is refused with nul_byte_text(), here and in ssh_scp_send.
Result<ScpReceive> ssh_scp_receive(SshSession& session, const std::string& remote_path);

// A remote file being sent: exactly the announced size must be written, then
// finish() (or the destructor) ends the data and waits for the host to close
// its side, after which the file is complete there.
class ScpSend {
 public:
  ScpSend(ScpSend&& other) noexcept;
  ScpSend& operator=(ScpSend&&) = delete;
  ~ScpSend();

  Result<void> write(std::string_view bytes);
  Result<void> finish();

 private:
  friend Result<ScpSend> ssh_scp_send(SshSession&, const std::string&, int, std::uint64_t);
  ScpSend(SshSession& session, ssh_scp_struct* scp, std::uint64_t size)
      : session_(&session), scp_(scp), size_(size) {}
  SshSession* session_;
  ssh_scp_struct* scp_;
  std::uint64_t size_;
  std::uint64_t sent_ = 0;
};

// `mode` is the file's permission bits (e.g. 0600); no file times are sent.
Result<ScpSend> ssh_scp_send(SshSession& session, const std::string& remote_path, int mode, std::uint64_t size);

}  // namespace studio
