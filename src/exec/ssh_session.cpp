#include "exec/ssh_session.hpp"

#include <fcntl.h>
#include <libssh2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "core/build_settings.hpp"
#include "core/fd_write.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "exec/temp_secret_file.hpp"

namespace studio {

namespace {

constexpr std::string_view kPortHint =
    " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on that port.";

constexpr std::array<std::string_view, 6> kRetryMarkers = {
    "failed getting banner", "ssh handshake failed", "failed to connect",
    "connection reset",      "connection timed out", "timed out"};

void ensure_library_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

std::string library_error(LIBSSH2_SESSION* session) {
  char* message = nullptr;
  int length = 0;
  libssh2_session_last_error(session, &message, &length, 0);
  if (!message || length <= 0) return "unknown error";
  return std::string(message, static_cast<std::size_t>(length));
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

int known_host_key_type(int host_key_type) {
  switch (host_key_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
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

// The session's host key as known_hosts holds it.
struct HostKey {
  const char* key = nullptr;
  std::size_t length = 0;
  int type_mask = 0;  // plain name, raw key, key type
};

Result<HostKey> read_host_key(LIBSSH2_SESSION* session, const std::string& address) {
  HostKey found;
  int key_type = 0;
  found.key = libssh2_session_hostkey(session, &found.length, &key_type);
  if (!found.key) return fail("failed to read the host key of " + address + ": " + library_error(session));
  int key_bits = known_host_key_type(key_type);
  if (key_bits == LIBSSH2_KNOWNHOST_KEY_UNKNOWN)
    return fail("host key of " + address + " is of a type that cannot be checked");
  found.type_mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | key_bits;
  return found;
}

std::filesystem::path known_hosts_file() { return home_folder() / ".ssh" / "known_hosts"; }

// Entries of known_hosts for one session (read from a file, or none), freed with it.
class KnownHosts {
 public:
  explicit KnownHosts(LIBSSH2_SESSION* session, const std::filesystem::path& file = {})
      : hosts_(libssh2_knownhost_init(session)) {
    // A missing or partly unreadable file counts for what could be read.
    if (hosts_ && !file.empty()) libssh2_knownhost_readfile(hosts_, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
  }
  ~KnownHosts() {
    if (hosts_) libssh2_knownhost_free(hosts_);
  }
  KnownHosts(const KnownHosts&) = delete;
  KnownHosts& operator=(const KnownHosts&) = delete;
  LIBSSH2_KNOWNHOSTS* get() const { return hosts_; }

 private:
  LIBSSH2_KNOWNHOSTS* hosts_;
};

// Port 22 is recorded under the bare host, others as "[host]:port", like OpenSSH.
std::string known_host_name(const std::string& host, std::uint16_t port) {
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

// Accept-new: a known host must present its recorded key; a new host is recorded.
Result<void> verify_host_key(LIBSSH2_SESSION* session, const std::string& host, std::uint16_t port,
                             const std::string& address) {
  auto key = read_host_key(session, address);
  if (!key) return fail(std::move(key.error()));
  std::string name = known_host_name(host, port);
  auto file = known_hosts_file();
  KnownHosts hosts(session, file);
  if (!hosts.get()) return fail("failed to check the host key of " + address + ": " + library_error(session));

  libssh2_knownhost* entry = nullptr;
  int check = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key->key, key->length, key->type_mask, &entry);
  if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
    return fail("host key verification failed for " + address +
                ": the server's host key does not match the key recorded in " + file.string());
  if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return {};

  libssh2_knownhost* added = nullptr;
  char line[8192];
  std::size_t line_length = 0;
  Result<void> recorded;
  if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key->key, key->length, nullptr, 0, key->type_mask,
                             &added) != 0 ||
      libssh2_knownhost_writeline(hosts.get(), added, line, sizeof line, &line_length,
                                  LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
    recorded = fail(library_error(session));
  } else {
    recorded = append_known_host_line(file, std::string(line, line_length));
  }
  if (!recorded)
    std::cerr << "[ssh] could not record the host key of " << diagnostic_text(address) << " in "
              << diagnostic_text(file.string()) << ": " << recorded.error() << "\n";
  return {};
}

std::string base64(const char* data, std::size_t length) {
  std::string text(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(data), static_cast<int>(length));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

// Whether known_hosts already holds the session's key for this host under
// any port. A fallback port is another server than the one the user named:
// it gets no credentials unless the user has trusted its key for this host.
bool host_key_trusted_on_any_port(LIBSSH2_SESSION* session, const std::string& host) {
  auto key = read_host_key(session, host);
  if (!key) return false;
  KnownHosts hosts(session, known_hosts_file());
  KnownHosts hashed(session);  // the hashed lines that hold this very key
  if (!hosts.get() || !hashed.get()) return false;
  const std::string encoded = base64(key->key, key->length);
  const std::string bracketed = "[" + host + "]:";
  const int key_bits = key->type_mask & LIBSSH2_KNOWNHOST_KEY_MASK;
  bool any_hashed = false;
  libssh2_knownhost* entry = nullptr;
  for (libssh2_knownhost* previous = nullptr; libssh2_knownhost_get(hosts.get(), &entry, previous) == 0;
       previous = entry) {
    if ((entry->typemask & LIBSSH2_KNOWNHOST_KEY_MASK) != key_bits || !entry->key || encoded != entry->key) continue;
    if (entry->name) {
      std::string_view name = entry->name;
      if (name == host) return true;
      if (name.starts_with(bracketed) && name.size() > bracketed.size() &&
          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(bracketed.size()), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; }))
        return true;
      continue;
    }
    char line[8192];
    std::size_t line_length = 0;
    if (libssh2_knownhost_writeline(hosts.get(), entry, line, sizeof line, &line_length,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0 &&
        libssh2_knownhost_readline(hashed.get(), line, line_length, LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0)
      any_hashed = true;
  }
  // A hashed name tells its port only to one who tries it.
  for (int port = 0; any_hashed && port <= 65535; ++port) {
    std::string name = known_host_name(host, static_cast<std::uint16_t>(port));
    if (libssh2_knownhost_checkp(hashed.get(), name.c_str(), -1, key->key, key->length, key->type_mask, nullptr) ==
        LIBSSH2_KNOWNHOST_CHECK_MATCH)
      return true;
  }
  return false;
}

Result<void> sign_in_with_password(LIBSSH2_SESSION* session, const std::string& username,
                                   const std::optional<std::string>& password) {
  std::string secret = password ? trimmed(*password) : std::string();
  if (secret.empty()) return fail("password is required for password auth");
  int rc = libssh2_userauth_password_ex(session, username.data(), static_cast<unsigned>(username.size()),
                                        secret.data(), static_cast<unsigned>(secret.size()), nullptr);
  if (rc != 0) return fail("ssh password auth failed: " + library_error(session));
  return {};
}

Result<void> sign_in_with_key(LIBSSH2_SESSION* session, const std::string& username,
                              const std::optional<std::string>& private_key) {
  std::string key = private_key ? trimmed(*private_key) : std::string();
  if (key.empty()) return fail("ssh private key is required for ssh auth");
  key += '\n';
  auto made = create_temp_secret_file("ssh", ".pem", key);
  if (!made) {
    if (made.error().step == SecretFileFailure::create)
      return fail("failed to create temp key file: " + made.error().cause);
    return fail("failed to write temp key file: " + made.error().cause);
  }
  // An empty pass phrase rather than none: the crypto library would otherwise
  // ask for one on the controlling terminal.
  int rc = libssh2_userauth_publickey_fromfile_ex(session, username.data(), static_cast<unsigned>(username.size()),
                                                  nullptr, made->c_str(), "");
  ::unlink(made->c_str());
  if (rc != 0) return fail("ssh key auth failed: " + library_error(session));
  return {};
}

}  // namespace

SshSession::SshSession(SshSession&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      session_(std::exchange(other.session_, nullptr)),
      timeout_(other.timeout_) {}

SshSession& SshSession::operator=(SshSession&& other) noexcept {
  if (this != &other) {
    release();
    socket_ = std::exchange(other.socket_, -1);
    session_ = std::exchange(other.session_, nullptr);
    timeout_ = other.timeout_;
  }
  return *this;
}

SshSession::~SshSession() { release(); }

namespace {
constexpr long kTeardownMilliseconds =
    std::chrono::duration_cast<std::chrono::milliseconds>(kSshTeardownLimit).count();
}  // namespace

void SshSession::drop_connection() {
  // The library then meets a closed connection and gives up at once.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void SshSession::free_channel(LIBSSH2_CHANNEL* channel) {
  if (!channel) return;
  libssh2_session_set_blocking(session_, 1);
  libssh2_session_set_timeout(session_, kTeardownMilliseconds);
  if (libssh2_channel_free(channel) != 0) {
    drop_connection();
    libssh2_channel_free(channel);
  }
  libssh2_session_set_timeout(session_, static_cast<long>(timeout_.count()));
}

void SshSession::release() {
  if (session_) {
    libssh2_session_set_blocking(session_, 1);
    libssh2_session_set_timeout(session_, kTeardownMilliseconds);
    if (libssh2_session_disconnect(session_, "closed") != 0) drop_connection();
    if (libssh2_session_free(session_) != 0) {
      drop_connection();
      libssh2_session_free(session_);
    }
    session_ = nullptr;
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
      LIBSSH2_SESSION* session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
      if (!session) {
        close_connection(*fd);
        last_error = "failed to create ssh session: Unable to allocate a new session";
      } else {
        libssh2_session_set_timeout(session, static_cast<long>(limit.count()));
        if (libssh2_session_handshake(session, *fd) != 0) {
          last_error = "ssh handshake failed for " + address + ": " + library_error(session);
          libssh2_session_free(session);
          close_connection(*fd);
        } else {
          SshSession attempt(*fd, session, limit);
          if (candidate == port) {
            auto verified = verify_host_key(session, host, candidate, address);
            if (!verified) return fail(std::move(verified.error()));
            opened.emplace(std::move(attempt));
            break;
          }
          // Another port may be another server of the same host (another
          // account's, a container's): it gets the credentials only when the
          // user already trusts its key for this host.
          if (host_key_trusted_on_any_port(session, host)) {
            opened.emplace(std::move(attempt));
            break;
          }
          tried.back() += " (host key not trusted)";
          untrusted_answer = true;
          continue;
        }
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

  LIBSSH2_SESSION* session = opened->raw();
  auto signed_in = auth_method_is(auth_method, "ssh") ? sign_in_with_key(session, username, ssh_private_key)
                                                      : sign_in_with_password(session, username, password);
  if (!signed_in) return fail(signed_in.error());
  if (!libssh2_userauth_authenticated(session)) return fail("ssh authentication failed");
  return std::move(*opened);
}

Result<SshSession> open_remote_ssh_session(const RemoteTarnwickConnectionRequest& connection,
                                           std::chrono::milliseconds timeout) {
  return open_ssh_session_with_auth_timeout(trim(connection.host), connection_port(connection),
                                            trim(connection.username), connection.auth_method, connection.password,
                                            connection.ssh_private_key, timeout);
}

}  // namespace studio
