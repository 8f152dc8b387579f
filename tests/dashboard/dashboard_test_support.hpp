#pragma once

// What the dashboard tests share: readable forms of the gateway probe record
// and the token counts for failure messages.

#include <optional>
#include <ostream>
#include <string>

#include "dashboard/dashboard_records.hpp"
#include "dashboard/gateway_probe.hpp"

namespace studio {

inline void PrintTo(const RemoteGatewayStatusProbe& probe, std::ostream* out) {
  *out << "{version " << probe.version.value_or("(none)") << ", detail " << probe.detail.value_or("(none)")
       << ", service " << probe.service_installed << ", runtime " << probe.runtime_running << ", rpc " << probe.rpc_ok
       << "}";
}

inline void PrintTo(const DashboardTokenCounts& counts, std::ostream* out) {
  auto figure = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
  };
  *out << "{" << figure(counts.today) << ", " << figure(counts.yesterday) << ", " << figure(counts.total) << "}";
}

}  // namespace studio
