#pragma once

// How the runtime's background gateway stands, from the text of
// `tarnwick gateway status`, locally or on a remote host.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

struct RemoteGatewayStatusProbe {
  std::optional<std::string> version;
  std::optional<std::string> detail;
  bool service_installed = false;
  bool runtime_running = false;
  bool rpc_ok = false;
  friend bool operator==(const RemoteGatewayStatusProbe&, const RemoteGatewayStatusProbe&) = default;
};

// Errors: "failed to run 'tarnwick gateway status': <cause>" when the tool
// cannot be found or started; "failed to probe local gateway status (exit
// code: <code>)" when it fails without printing anything.
Result<RemoteGatewayStatusProbe> probe_local_gateway_status();

// On an open session, which stays open. Errors: the run's own text;
// "failed to probe remote gateway status (exit code: <status>)" when it fails
// without printing anything.
Result<RemoteGatewayStatusProbe> probe_remote_gateway_status(SshSession& session);

// What the text states; anything it does not state stays false or absent.
RemoteGatewayStatusProbe parse_gateway_status_probe_output(std::string_view text);

}  // namespace studio
