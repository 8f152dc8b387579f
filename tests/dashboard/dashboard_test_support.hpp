#pragma once

// What the dashboard tests share: readable forms of the gateway probe record
// and the token counts for failure messages, and the release feed request.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dashboard/dashboard_records.hpp"
#include "dashboard/gateway_probe.hpp"
#include "harness/test_hub.hpp"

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

// What a release feed query must look like: one GET of the latest release
// with the program's User-Agent and the API's Accept header.
inline void expect_latest_release_request(const test::HubRequest& request) {
  EXPECT_EQ(request.path, "/repos/tarnwick/tarnwick/releases/latest");
  EXPECT_EQ(request.user_agent, "tarnwick-studio");
  std::optional<std::string> accept;
  for (const auto& [name, value] : request.headers)
    if (name == "Accept") accept = value;
  EXPECT_EQ(accept, "application/vnd.github+json");
}

}  // namespace studio
