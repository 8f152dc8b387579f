// The dashboard's answer records as the interface receives them: every key
// present, in order, unknown values as null.

#include "dashboard/dashboard_records.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

// These tests pin the JSON text that encode gives for the dashboard's records. The whole dumped
// string is compared, so a renamed, moved or dropped key fails just as a wrong value does. The
// first test encodes a default-constructed overview; the second fills one, derives the shorter
// service status from it with from_overview, and encodes its skill list as well.
TEST(DashboardRecords, AnOverviewOfNothingKnownCarriesAllKeys) {
  LoadTarnwickDashboardOverviewResponse overview;
  EXPECT_EQ(encode(overview).dump(),
            R"({"serviceStatus":"stopped","serviceRunning":false,"serviceDetail":"Gateway unavailable",)"
            R"("gatewayReachable":false,"activeModel":"N/A","activeChannel":"N/A","runtimeVersion":"N/A",)"
            R"("latestRuntimeVersion":null,"updateAvailable":false,"latencyMs":null,"cpuUsage":0,"ramUsage":0,)"
            R"("diskUsage":0,"alerts":[],"installedSkills":[],"skillsInstalledCount":0,"skillsTotalCount":0,)"
            R"("tokensToday":null,"tokensYesterday":null,"tokensTotal":null,"lastUpdatedMs":0,"sourceError":null})");
}

TEST(DashboardRecords, TheServiceStatusIsTenFieldsOfTheOverview) {
  LoadTarnwickDashboardOverviewResponse overview{
      .service_status = "running", .service_running = true, .service_detail = "Gateway connected",
      .gateway_reachable = true, .active_model = "m", .runtime_version = "2.0", .latest_runtime_version = "2.1",
      .update_available = true, .latency_ms = 12, .cpu_usage = 50, .tokens_today = 3, .last_updated_ms = 99,
      .source_error = "a | b"};
  // Version and permissions stay unset here, so the list encoded last also shows their defaults,
  // "N/A" and ["READY"].
  overview.installed_skills.push_back({.id = "k", .name = "n", .last_active_ms = 99});
  // The model "m", the CPU figure 50 and the 3 tokens of today are set above only to show that
  // from_overview leaves them out.
  EXPECT_EQ(encode(LoadTarnwickDashboardServiceStatusResponse::from_overview(overview)).dump(),
            R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"Gateway connected",)"
            R"("gatewayReachable":true,"runtimeVersion":"2.0","latestRuntimeVersion":"2.1","updateAvailable":true,)"
            R"("latencyMs":12,"lastUpdatedMs":99,"sourceError":"a | b"})");
  EXPECT_EQ(encode(overview.installed_skills).dump(),
            R"([{"id":"k","name":"n","version":"N/A","permissions":["READY"],"lastActiveMs":99}])");
}

}  // namespace
}  // namespace studio
