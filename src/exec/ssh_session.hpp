#pragma once

// An authenticated SSH session to a remote host (libssh over one TCP
// connection). Only src/exec sees the library; other subsystems hold the
// session and pass it to the routines of remote_command.hpp and scp_transfer.hpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/remote_connection.hpp"

struct ssh_session_struct;
struct ssh_channel_struct;

namespace studio {

// The limits callers give a session: it bounds connecting (not the TCP
// connect itself), signing in and every later blocking read or write.
inline constexpr std::chrono::seconds kSshCommandTimeout{40};
inline constexpr std::chrono::seconds kSshSlowQueryTimeout{90};  // token statistics, security alerts
inline constexpr std::chrono::seconds kSshLongRunTimeout{600};   // preparation, plugin installs, remote install
// How long closing a channel or the session may wait for the host: a host that
// lets a command outlast its limit must not hold the answer for a second limit.
inline constexpr std::chrono::seconds kSshTeardownLimit{2};

class SshSession {
 public:
  SshSession(SshSession&& other) noexcept;
  SshSession& operator=(SshSession&& other) noexcept;
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession();  // disconnects and closes the connection

  ssh_session_struct* raw() const { return session_; }
  int socket() const { return socket_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // The library's text for its last error.
  std::string last_error_text() const;

  // Closes and frees a channel of this session, waiting at most
  // kSshTeardownLimit for the host; a host that does not answer in that time
  // loses the connection (later calls on the session fail at once).
  void free_channel(ssh_channel_struct* channel);
  // The same for any closing step: `close` runs in blocking mode within
  // kSshTeardownLimit and answers whether the host went along.
  void tear_down(const std::function<bool()>& close);

  // Blocking mode bounds every call by the time limit; non-blocking calls
  // never wait.
  void set_blocking(bool blocking);

 private:
  friend Result<SshSession> open_ssh_session_with_auth_timeout(std::string_view, std::uint16_t, std::string_view,
                                                               const std::optional<std::string>&,
                                                               const std::optional<std::string>&,
                                                               const std::optional<std::string>&,
                                                               std::chrono::milliseconds);
  SshSession(int socket, int library_socket, ssh_session_struct* session, std::chrono::milliseconds timeout)
      : socket_(socket), library_socket_(library_socket), session_(session), timeout_(timeout) {}
  void release();
  void drop_connection();
  void set_limit(std::chrono::milliseconds limit);

  int socket_ = -1;          // ours: tracked for the end of the process, closed by us only
  int library_socket_ = -1;  // the library's copy of it
  ssh_session_struct* session_ = nullptr;
  std::chrono::milliseconds timeout_{0};
};

// Connects (trying the port fallback list), checks the host key against
// ~/.ssh/known_hosts, and signs in with the private key (`authMethod` "ssh")
// or the password. The requested port's server is recorded when met for the
// first time; a fallback port's server is signed in to only when known_hosts
// already trusts its key for this host (under any port). The session comes
// back in blocking mode.
Result<SshSession> open_ssh_session_with_auth_timeout(std::string_view host, std::uint16_t port,
                                                      std::string_view username,
                                                      const std::optional<std::string>& auth_method,
                                                      const std::optional<std::string>& password,
                                                      const std::optional<std::string>& ssh_private_key,
                                                      std::chrono::milliseconds timeout);

// The same for a connection record: host and username trimmed, the port or 22.
Result<SshSession> open_remote_ssh_session(const RemoteTarnwickConnectionRequest& connection,
                                           std::chrono::milliseconds timeout);

// Drops every SSH connection of this process, and each later one as soon as
// it is made, so that work on them fails at once. For the end of the process.
void abandon_ssh_connections();

// The ports one call tries, in order: the requested one, then the fallback
// ports of the build settings (22, 2222, 22022), each once.
std::vector<std::uint16_t> ssh_port_fallback_list(std::uint16_t requested);

}  // namespace studio
