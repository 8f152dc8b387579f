#pragma once

// What the dashboard tests share: readable forms of the gateway probe record
// and the token counts for failure messages, the host's dates and a day's
// usage.cost arguments, and the release feed request.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dashboard/dashboard_records.hpp"
#include "core/text.hpp"
#include "dashboard/gateway_probe.hpp"
#include "harness/process.hpp"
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

// The host's date for `date -d WHEN` ("now", "yesterday"), as YYYY-MM-DD.
inline std::string host_date(const std::string& when) {
  return trimmed(test::run_program({"date", "-d", when, "+%F"}).out);
}

// The arguments of one day's usage.cost call, joined by blanks as the fake
// tool's cases name them.
inline std::string usage_cost_args(const std::string& date) {
  return R"(gateway call --json --params {"endDate":")" + date + R"(","mode":"gateway","startDate":")" + date +
         R"("} usage.cost)";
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
