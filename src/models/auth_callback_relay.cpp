/*
 * Catches one OAuth redirect from the local browser and feeds its address to a running sign-in. A
 * detached thread listens on the loopback port, accepts a single connection, takes the target from
 * the request line, answers with a small page and sends the rebuilt address through the input
 * channel. Each outcome it handles goes into the session's log, and where the relay fails the user
 * can still paste the address by hand.
 */
#include "models/auth_callback_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "models/auth_output_analysis.hpp"

namespace studio {

namespace {

constexpr std::string_view kCallbackPage =
    "<html><body><h3>Tarnwick Studio</h3><p>OAuth callback received. You can return to the app.</p></body></html>";
// The most one recv can take. The request is read with a single successful call, and only its
// first line is used.
constexpr std::size_t kRequestLimit = 8192;
// A browser that connects but stays silent this long makes recv fail, which ends the relay with a
// log line.
constexpr int kReadTimeoutSeconds = 3;

// Owns a descriptor and closes it on every way out of the relay. Copying is forbidden because two
// owners would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A listening socket on 127.0.0.1:port, or the system's reason.
Result<int> listen_on_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  // A relay that just served a browser leaves its port in TIME_WAIT; the next
  // sign-in must still be able to listen there.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Bound to the loopback address alone, so other machines cannot connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    // Saved first, because close may overwrite errno.
    int code = errno;
    ::close(fd);
    return fail(os_error_text(code));
  }
  return fd;
}

// The length of the white-space character at `at`; 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // A length of 0 from the decoder means no character could be read there, which counts as no
  // white space.
  Utf8Char one = decode_utf8_char(text, at);
  return one.length != 0 && is_unicode_white_space(one.code) ? one.length : 0;
}

// The second word of the request line ("GET /path?query HTTP/1.1"), or "/".
std::string request_target(std::string_view request) {
  // Without a line break find gives npos, and the whole text is taken as the request line.
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = trim(line);
  int words = 0;
  // Skips white space and counts words. In "GET /cb?code=1 HTTP/1.1" the first word covers bytes 0
  // to 2, the second starts at 4 and ends before 14, so "/cb?code=1" is returned.
  for (std::size_t at = 0; at < line.size();) {
    if (std::size_t space = white_space_at(line, at)) {
      at += space;
      continue;
    }
    const std::size_t start = at;
    // The step is at least one byte: a decoded length of 0 would otherwise keep the loop on the
    // same spot forever.
    while (at < line.size() && white_space_at(line, at) == 0)
      at += std::max<std::size_t>(decode_utf8_char(line, at).length, 1);
    if (++words == 2) return std::string(line.substr(start, at - start));
  }
  return "/";
}

// Only text a person could type goes into the remote terminal: control
// characters there would be terminal commands, not part of an address.
bool is_printable_ascii(std::string_view text) {
  // Accepts 0x20 (space) to 0x7E (tilde). Line breaks, escape (0x1B), delete (0x7F) and every byte
  // of a non-ASCII character are refused.
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error; the SIGPIPE sent otherwise would by
    // default end the program. A call may take only part of the bytes, so the loop goes on with
    // the rest.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away; nothing to tell it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Serves exactly one connection and returns; a further sign-in needs a new listener.
void relay_one_callback(std::uint16_t port, const Sender<std::string>& input, ModelAuthLoginSession& session) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  auto listening = listen_on_loopback(port);
  if (!listening) {
    append_model_auth_login_log(session, "Local callback listener could not bind " + where + ": " + listening.error() +
                                             ". You can still paste the redirect URL manually.");
    return;
  }
  Socket listener(*listening);
  // The listener must block: in non-blocking mode accept4 would fail at once when no browser has
  // connected yet.
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags >= 0) ::fcntl(listener.get(), F_SETFL, flags & ~O_NONBLOCK);

  int accepted;
  do {
    accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  if (accepted < 0) {
    append_model_auth_login_log(session, "Local callback listener failed to accept request: " + os_error_text(errno));
    return;
  }
  Socket connection(accepted);

  timeval limit{.tv_sec = kReadTimeoutSeconds, .tv_usec = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string bytes(kRequestLimit, '\0');
  ssize_t got;
  do {
    got = ::recv(connection.get(), bytes.data(), bytes.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    append_model_auth_login_log(session, "Local callback listener failed to read request: " + os_error_text(errno));
    return;
  }
  // Cuts off the zero bytes the buffer was filled with beyond what was received.
  bytes.resize(static_cast<std::size_t>(got));
  const std::string target = request_target(decode_utf8_lossy(std::move(bytes)));

  // Answered before the address is checked, so the browser shows the page whether or not the relay
  // succeeds. Content-Length is counted from the page and follows any change to it.
  send_all(connection.get(), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(kCallbackPage.size()) + "\r\nConnection: close\r\n\r\n" +
                                 std::string(kCallbackPage));

  // Rebuilt with the host name localhost, whatever host the browser's request named; port 8080 and
  // target "/cb?code=1" end up as "localhost:8080/cb?code=1" after the scheme.
  const std::string callback = "http://localhost:" + std::to_string(port) + target;
  if (!is_printable_ascii(callback)) {
    append_model_auth_login_log(session, "Received local browser callback on " + where +
                                             ", but its address holds characters that cannot be typed into the "
                                             "login session. Paste the redirect URL manually.");
    return;
  }
  input.send(callback);  // a sign-in that has ended takes nothing more
  append_model_auth_login_log(session, "Received local browser callback on " + where +
                                           " and sent it back to the active Tarnwick login session.");
}

}  // namespace

void start_local_oauth_callback_listener(std::uint16_t port, Sender<std::string> input,
                                         SharedModelAuthLoginSession session) {
  // Port 0 would let the system pick any free port, where no redirect would arrive.
  if (port == 0) return;
  // The thread is detached and may outlive the caller, so it holds its own sender and a share in
  // the session.
  std::thread([port, input = std::move(input), session = std::move(session)] {
    // An exception leaving a thread's function would terminate the program.
    try {
      relay_one_callback(port, input, *session);
    } catch (...) {
      // Nothing but the session's log could hear of it, and that is what failed.
    }
  }).detach();
}

}  // namespace studio
