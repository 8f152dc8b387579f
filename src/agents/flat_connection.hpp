#pragma once

// Requests of remote-only commands carry the connection fields at their own
// top level. They derive from the connection record, so they pass wherever a
// connection is taken, and read the same six keys in the same order under
// their own record name.

#include <string>

#include "core/record.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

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

}  // namespace studio
