#pragma once

// The user's known_hosts file read as OpenSSH reads it: every line, of any
// length, up to its first NUL byte; a line that cannot be read is passed over.
// Pure text functions: the caller reads and appends the file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// A server's public key as a known_hosts line holds it.
struct KnownHostKey {
  std::string type;    // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string base64;  // the key blob, base64
};

enum class KnownHostCheck { unknown, trusted, changed, revoked };

// "host" for port 22, "[host]:port" for any other port.
std::string known_host_name(std::string_view host, std::uint16_t port);

// What known_hosts says of `key` as the key of the server of `host` on `port`:
// trusted when a line for the host holds it, changed when lines for the host
// hold only other keys (of any type). A key on an `@revoked` line is revoked
// whatever hosts the line names; `@cert-authority` lines vouch only for
// certificates, never for a plain key.
KnownHostCheck check_known_host(std::string_view text, std::string_view host, std::uint16_t port,
                                const KnownHostKey& key);

// Whether known_hosts trusts `key` for `host` under any port: plain names
// under every port, hashed names tried under `ports` only.
bool known_host_key_trusted_for_host(std::string_view text, std::string_view host,
                                     std::span<const std::uint16_t> ports, const KnownHostKey& key);

// The key types that plain or hashed lines hold for `host` on `port`, each
// once, in file order (the key exchange asks for these first).
std::vector<std::string> known_host_key_types(std::string_view text, std::string_view host, std::uint16_t port);

// The line that records a newly met server, ending in a line feed.
std::string known_host_line(std::string_view host, std::uint16_t port, const KnownHostKey& key);

}  // namespace studio
