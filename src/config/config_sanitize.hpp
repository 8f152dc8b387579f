#pragma once

// The edit made before the runtime's gateway starts: the onboarding switches
// go, and the gateway runs locally on loopback with a port.

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

inline constexpr int kGatewayDefaultPort = 18789;

// On an object root: `gateway` made an object, its `mode` set to "local",
// `bind` "loopback" and `port` 18789 added when missing. Whether anything changed.
bool ensure_gateway_runtime_defaults(json& document);

// $HOME/.tarnwick/tarnwick.json sanitised in place (no backup copy); nothing
// is written when nothing changes, and nothing is done without HOME or a file.
// Errors: "failed to read config '<path>': <cause>", "failed to parse config
// '<path>': <cause>", "failed to serialize config '<path>': <cause>",
// "failed to write config '<path>': <cause>".
Result<void> sanitize_local_tarnwick_config();

// The same on a remote host, written back (with the host's backup copy) only
// when something changed; a host without a file gets the gateway section.
// Errors: the remote read's and write's texts, "failed to parse remote
// tarnwick config: <cause>", "failed to serialize remote tarnwick config: <cause>".
Result<void> sanitize_remote_tarnwick_config(const RemoteTarnwickConnectionRequest& connection);

}  // namespace studio
