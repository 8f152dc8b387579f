#include "exec/ssh_session.hpp"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/build_settings.hpp"
#include "core/fd_write.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "exec/known_hosts.hpp"
#include "exec/ssh_private_key.hpp"

namespace studio {

namespace {

constexpr std::string_view kPortHint =
    " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on that port.";

constexpr std::array<std::string_view, 6> kRetryMarkers = {
    "failed getting banner", "ssh handshake failed", "failed to connect",
    "connection reset",      "connection timed out", "timed out"};

void ensure_library_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

std::string library_error(ssh_session session) {
  const char* message = session ? ssh_get_error(session) : nullptr;
  if (!message || !*message) return "unknown error";
  return message;
}

bool worth_next_port(const std::string& error) {
  std::string lower = error;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return std::any_of(kRetryMarkers.begin(), kRetryMarkers.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

// The connections in use, so that the end of the process can drop them.
struct OpenConnections {
  std::mutex lock;
  std::set<int> sockets;
  bool abandoned = false;
};

OpenConnections& open_connections() {
  static auto* open = new OpenConnections();  // used until the process ends
  return *open;
}

void track_connection(int fd) {
  auto& open = open_connections();
  std::lock_guard guard(open.lock);
  open.sockets.insert(fd);
  if (open.abandoned) ::shutdown(fd, SHUT_RDWR);
}

// Under the lock, so that a number the system hands out again is never dropped by mistake.
void close_connection(int fd) {
  auto& open = open_connections();
  std::lock_guard guard(open.lock);
  open.sockets.erase(fd);
  ::close(fd);
}

// The first address of the host that accepts a connection; no limit of our own.
Result<int> connect_tcp(const std::string& host, std::uint16_t port, const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    std::string cause = rc == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(rc));
    return fail("failed to connect to " + address + ": failed to lookup address information: " + cause);
  }
  int last_error = ECONNREFUSED;
  for (addrinfo* at = found; at; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int connected;
    do {
      connected = ::connect(fd, at->ai_addr, at->ai_addrlen);
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
      // The protocol sends several small packets in a row (key exchange,
      // sign-in, channel requests): without this each may wait for an ACK.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(found);
      track_connection(fd);
      return fd;
    }
    last_error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return fail("failed to connect to " + address + ": " + os_error_text(last_error));
}

void set_socket_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Appends one line to known_hosts; the folder and file are made owner-only when new.
Result<void> append_known_host_line(const std::filesystem::path& file, const std::string& line) {
  auto folder = file.parent_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text = line;
  struct stat info{};
  char last = '\n';
  // A file whose last line lacks its line feed would otherwise swallow ours.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
    text.insert(text.begin(), '\n');
  if (int code = write_fully(fd, text); code != 0) {
    ::close(fd);
    return fail(os_error_text(code));
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::filesystem::path known_hosts_file() { return home_folder() / ".ssh" / "known_hosts"; }

// The whole file; a missing or unreadable one holds nothing.
std::string read_known_hosts(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server's host key as known_hosts holds it.
Result<KnownHostKey> read_host_key(ssh_session session, const std::string& address) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK || !key)
    return fail("failed to read the host key of " + address + ": " + library_error(session));
  KnownHostKey found;
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  char* blob = nullptr;
  if (type && ssh_pki_export_pubkey_base64(key, &blob) == SSH_OK && blob) {
    found.type = type;
    found.base64 = blob;
  }
  ssh_string_free_char(blob);
  ssh_key_free(key);
  if (found.type.empty()) return fail("host key of " + address + " is of a type that cannot be checked");
  return found;
}

// Accept-new: a known host must present its recorded key; a new host is
// recorded. `known` is the text of known_hosts, read once per call.
Result<void> verify_host_key(ssh_session session, const std::string& host, std::uint16_t port,
                             const std::string& address, std::string_view known) {
  auto key = read_host_key(session, address);
  if (!key) return fail(std::move(key.error()));
  auto file = known_hosts_file();
  switch (check_known_host(known, host, port, *key)) {
    case KnownHostCheck::trusted: return {};
    case KnownHostCheck::changed:
      return fail("host key verification failed for " + address +
                  ": the server's host key does not match the key recorded in " + file.string());
    case KnownHostCheck::revoked:
      return fail("host key verification failed for " + address + ": the server's host key is marked as revoked in " +
                  file.string());
    case KnownHostCheck::unknown: break;
  }
  if (auto recorded = append_known_host_line(file, known_host_line(host, port, *key)); !recorded)
    std::cerr << "[ssh] could not record the host key of " << diagnostic_text(address) << " in "
              << diagnostic_text(file.string()) << ": " << recorded.error() << "\n";
  return {};
}

// Whether known_hosts already trusts the session's key for this host. A
// fallback port is another server than the one the user named: it gets no
// credentials unless the user has trusted its key for this host.
bool host_key_trusted_for_host(ssh_session session, const std::string& host, std::uint16_t requested,
                               std::string_view known) {
  auto key = read_host_key(session, host);
  if (!key) return false;
  // A hashed name tells its port only to one who tries it: the ports this
  // call can reach a server on.
  std::vector<std::uint16_t> ports = ssh_port_fallback_list(requested);
  if (std::find(ports.begin(), ports.end(), 22) == ports.end()) ports.push_back(22);
  return known_host_key_trusted_for_host(known, host, ports, *key);
}

// The host key types to ask for: first those known_hosts records for this
// server, so that a server recorded with one key type is met with that key.
// Recorded types go in OpenSSH's order of preference (ed25519, ECDSA P-256,
// P-384, P-521, RSA with SHA-512, SHA-256), not in the file's: a stale line of
// one type before the server's own line of another must not decide which key
// the server shows, and a server that OpenSSH trusts is trusted here too.
std::string wanted_host_key_types(const std::string& host, std::uint16_t port, std::string_view known) {
  constexpr std::string_view preferred[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                            "ecdsa-sha2-nistp521", "rsa-sha2-512", "rsa-sha2-256"};
  std::vector<std::string> recorded;
  for (const auto& type : known_host_key_types(known, host, port)) {
    if (type == "ssh-rsa") {
      recorded.insert(recorded.end(), {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"});
    } else {
      recorded.push_back(type);
    }
  }
  std::vector<std::string> wanted;
  auto add = [&](std::string_view name) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) wanted.emplace_back(name);
  };
  auto is_recorded = [&](std::string_view name) {
    return std::find(recorded.begin(), recorded.end(), name) != recorded.end();
  };
  for (auto name : preferred)
    if (is_recorded(name)) add(name);
  for (const auto& name : recorded) add(name);
  for (auto name : preferred) add(name);
  std::string text;
  for (const auto& name : wanted) text += (text.empty() ? "" : ",") + name;
  return text;
}

void set_session_limit(ssh_session session, std::chrono::milliseconds limit) {
  long seconds = static_cast<long>(limit.count() / 1000);
  long microseconds = static_cast<long>((limit.count() % 1000) * 1000);
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
}

// A session over the library's copy of a connected socket, set up so that
// the library reads no configuration or known_hosts file of its own and tries
// no agent or default key: only what the caller checks and gives. The copy
// stays the caller's to close.
ssh_session new_library_session(int library_fd, const std::string& host, std::uint16_t port,
                                const std::string& username, std::string_view known,
                                std::chrono::milliseconds limit) {
  ssh_session session = ssh_new();
  if (!session) return nullptr;
  int no = 0;
  unsigned int port_number = port;
  const std::string host_key_types = wanted_host_key_types(host, port, known);
  if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_PORT, &port_number) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_USER, username.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, host_key_types.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_FD, &library_fd) != SSH_OK) {
    ssh_free(session);  // not connected yet: it has not taken the socket
    return nullptr;
  }
  set_session_limit(session, limit);
  return session;
}

// Whether `copy` is still a descriptor of the same socket as `fd`. The library
// closes its copy itself on some failures (a failed handshake, the host's
// disconnect, a failed write), after which the number may already be another
// thread's; our socket is still open, so nothing else shares its inode.
bool still_copy_of(int copy, int fd) {
  struct stat a{}, b{};
  return ::fstat(copy, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<void> sign_in_with_password(ssh_session session, const std::string& username,
                                   const std::optional<std::string>& password) {
  std::string secret = password ? trimmed(*password) : std::string();
  if (secret.empty()) return fail("password is required for password auth");
  if (ssh_userauth_password(session, username.c_str(), secret.c_str()) != SSH_AUTH_SUCCESS)
    return fail("ssh password auth failed: " + library_error(session));
  return {};
}

// Asked for a pass phrase: there is none to give, and nobody is asked.
int refuse_pass_phrase(const char*, char*, std::size_t, int, int, void*) { return -1; }

// The key is read from memory, so that it is never written to disk, and only
// once it has been judged fit to sign with.
Result<void> sign_in_with_key(ssh_session session, const std::string& username,
                              const std::optional<std::string>& private_key) {
  if (!private_key || is_blank(*private_key)) return fail("ssh private key is required for ssh auth");
  auto key_text = private_key_for_library(*private_key);
  if (!key_text) return fail("ssh key auth failed: " + key_text.error());
  ssh_key key = nullptr;
  int imported = ssh_pki_import_privkey_base64(key_text->c_str(), nullptr, refuse_pass_phrase, nullptr, &key);
  std::fill(key_text->begin(), key_text->end(), '\0');
  if (imported != SSH_OK || !key) return fail("ssh key auth failed: " + std::string(kUnreadablePrivateKey));
  int rc = ssh_userauth_publickey(session, username.c_str(), key);
  ssh_key_free(key);
  if (rc != SSH_AUTH_SUCCESS) return fail("ssh key auth failed: " + library_error(session));
  return {};
}

}  // namespace

SshSession::SshSession(SshSession&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      library_socket_(std::exchange(other.library_socket_, -1)),
      session_(std::exchange(other.session_, nullptr)),
      timeout_(other.timeout_) {}

SshSession& SshSession::operator=(SshSession&& other) noexcept {
  if (this != &other) {
    release();
    socket_ = std::exchange(other.socket_, -1);
    library_socket_ = std::exchange(other.library_socket_, -1);
    session_ = std::exchange(other.session_, nullptr);
    timeout_ = other.timeout_;
  }
  return *this;
}

SshSession::~SshSession() { release(); }

void SshSession::drop_connection() {
  // The library then meets a closed connection and gives up at once.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void SshSession::set_limit(std::chrono::milliseconds limit) { set_session_limit(session_, limit); }

void SshSession::set_blocking(bool blocking) { ssh_set_blocking(session_, blocking ? 1 : 0); }

void SshSession::tear_down(const std::function<bool()>& close) {
  set_blocking(true);
  set_limit(kSshTeardownLimit);
  if (!close()) drop_connection();
  set_limit(timeout_);
}

void SshSession::free_channel(ssh_channel channel) {
  if (!channel) return;
  tear_down([&] { return ssh_channel_close(channel) == SSH_OK; });
  ssh_channel_free(channel);
}

void SshSession::release() {
  if (session_) {
    set_blocking(true);
    set_limit(kSshTeardownLimit);
    // Sends the host its goodbye and forgets the socket it was given, without closing it.
    ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
  if (library_socket_ >= 0) {
    if (still_copy_of(library_socket_, socket_)) ::close(library_socket_);
    library_socket_ = -1;
  }
  if (socket_ >= 0) {
    close_connection(socket_);
    socket_ = -1;
  }
}

void abandon_ssh_connections() {
  auto& open = open_connections();
  std::lock_guard guard(open.lock);
  open.abandoned = true;
  for (int fd : open.sockets) ::shutdown(fd, SHUT_RDWR);
}

std::string SshSession::last_error_text() const { return library_error(session_); }

std::vector<std::uint16_t> ssh_port_fallback_list(std::uint16_t requested) {
  std::vector<std::uint16_t> ports{requested};
  for (std::uint16_t port : build_settings().ssh_fallback_ports)
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  return ports;
}

Result<SshSession> open_ssh_session_with_auth_timeout(std::string_view host_text, std::uint16_t port,
                                                      std::string_view username_text,
                                                      const std::optional<std::string>& auth_method,
                                                      const std::optional<std::string>& password,
                                                      const std::optional<std::string>& ssh_private_key,
                                                      std::chrono::milliseconds timeout) {
  std::string host = trimmed(host_text);
  std::string username = trimmed(username_text);
  if (host.empty()) return fail("remote host is required");
  if (username.empty()) return fail("remote username is required");
  if (auto checked = check_remote_target_texts(host, username); !checked) return fail(std::move(checked.error()));

  constexpr long long kMaxLimit = 4'294'967'295LL;
  auto limit = std::chrono::milliseconds(std::clamp<long long>(timeout.count(), 1, kMaxLimit));

  ensure_library_initialised();
  // Every port's check reads the same file: once per call.
  const std::string known = read_known_hosts(known_hosts_file());
  std::vector<std::string> tried;  // the ports as the answer names them
  std::string first_error, last_error;
  bool untrusted_answer = false;
  std::optional<SshSession> opened;
  for (std::uint16_t candidate : ssh_port_fallback_list(port)) {
    tried.push_back(std::to_string(candidate));
    std::string address = bounded_text(host) + ":" + std::to_string(candidate);
    auto fd = connect_tcp(host, candidate, address);
    if (!fd) {
      last_error = fd.error();
    } else {
      set_socket_timeouts(*fd, limit);
      // The library gets a copy of its own: it closes that one on some of
      // its failures, and the number we track must stay ours until we close it.
      int library_fd = ::fcntl(*fd, F_DUPFD_CLOEXEC, 0);
      ssh_session session =
          library_fd < 0 ? nullptr : new_library_session(library_fd, host, candidate, username, known, limit);
      // Whatever follows, dropping the attempt closes both copies.
      SshSession attempt(*fd, library_fd, session, limit);
      if (!session) {
        last_error = "failed to create ssh session: Unable to allocate a new session";
      } else if (ssh_connect(session) != SSH_OK) {
        last_error = "ssh handshake failed for " + address + ": " + library_error(session);
      } else {
        if (candidate == port) {
          auto verified = verify_host_key(session, host, candidate, address, known);
          if (!verified) return fail(std::move(verified.error()));
          opened.emplace(std::move(attempt));
          break;
        }
        // Another port may be another server of the same host (another
        // account's, a container's): it gets the credentials only when the
        // user already trusts its key for this host.
        if (host_key_trusted_for_host(session, host, port, known)) {
          opened.emplace(std::move(attempt));
          break;
        }
        tried.back() += " (host key not trusted)";
        untrusted_answer = true;
        continue;
      }
    }
    if (first_error.empty()) first_error = last_error;
    if (!worth_next_port(last_error)) break;
  }

  if (!opened) {
    // When a server did answer, the requested port's own failure is the one to fix.
    std::string text = untrusted_answer ? first_error : last_error;
    if (tried.size() > 1) {
      text += " Tried SSH ports: ";
      for (std::size_t i = 0; i < tried.size(); ++i) text += (i ? ", " : "") + tried[i];
      text += ".";
    }
    text += kPortHint;
    return fail(std::move(text));
  }

  ssh_session session = opened->raw();
  auto signed_in = auth_method_is(auth_method, "ssh") ? sign_in_with_key(session, username, ssh_private_key)
                                                      : sign_in_with_password(session, username, password);
  if (!signed_in) return fail(signed_in.error());
  return std::move(*opened);
}

Result<SshSession> open_remote_ssh_session(const RemoteTarnwickConnectionRequest& connection,
                                           std::chrono::milliseconds timeout) {
  return open_ssh_session_with_auth_timeout(trim(connection.host), connection_port(connection),
                                            trim(connection.username), connection.auth_method, connection.password,
                                            connection.ssh_private_key, timeout);
}

}  // namespace studio
