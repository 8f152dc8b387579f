#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"

namespace studio {

// One remote host as the interface names it. Texts are kept as sent; they are
// trimmed (and checked for emptiness) where a session or a command line is
// made from them.
struct RemoteTarnwickConnectionRequest {
  std::string host;
  std::optional<std::uint16_t> port;  // absent or null: 22
  std::string username;
  std::optional<std::string> auth_method;  // "ssh" (any case, any blanks around) selects the private key
  std::optional<std::string> password;
  std::optional<std::string> ssh_private_key;  // the key text itself, not a path
};

template <>
struct RecordTraits<RemoteTarnwickConnectionRequest> {
  static constexpr std::string_view name = "RemoteTarnwickConnectionRequest";
  static constexpr auto fields = std::tuple{
      field("host", &RemoteTarnwickConnectionRequest::host),
      field("port", &RemoteTarnwickConnectionRequest::port),
      field("username", &RemoteTarnwickConnectionRequest::username),
      field("authMethod", &RemoteTarnwickConnectionRequest::auth_method),
      field("password", &RemoteTarnwickConnectionRequest::password),
      field("sshPrivateKey", &RemoteTarnwickConnectionRequest::ssh_private_key)};
};

// Requests of remote-only commands carry the connection fields at their own
// top level. They derive from the connection record, so they pass wherever a
// connection is taken, and read the same six keys in the same order under
// their own record name.
template <class Request>
constexpr auto flat_connection_fields() {
  using C = RemoteTarnwickConnectionRequest;
  using Text = std::optional<std::string>;
  return std::tuple{field("host", static_cast<std::string Request::*>(&C::host)),
                    field("port", static_cast<std::optional<std::uint16_t> Request::*>(&C::port)),
                    field("username", static_cast<std::string Request::*>(&C::username)),
                    field("authMethod", static_cast<Text Request::*>(&C::auth_method)),
                    field("password", static_cast<Text Request::*>(&C::password)),
                    field("sshPrivateKey", static_cast<Text Request::*>(&C::ssh_private_key))};
}

inline constexpr std::uint16_t kDefaultSshPort = 22;

inline std::uint16_t connection_port(const RemoteTarnwickConnectionRequest& connection) {
  return connection.port.value_or(kDefaultSshPort);
}

// A host or user name (as trimmed for use) holding a NUL or another control
// character (below 0x20, or 0x7F) is refused before anything is connected or
// written: the C library would cut the name at a NUL, and a line break would
// start a new line in known_hosts or in a command line.
// Errors: "remote host contains invalid characters", "remote username
// contains invalid characters".
Result<void> check_remote_target_texts(std::string_view host, std::string_view username);

// `authMethod` trimmed and lower-cased equals `word` (ASCII case ignored).
bool auth_method_is(const std::optional<std::string>& auth_method, std::string_view word);

}  // namespace studio
