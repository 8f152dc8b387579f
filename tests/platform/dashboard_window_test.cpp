// The instance dashboard in the real window under Xvfb: a local record's
// Overview filled from the local runtime tool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"
#include "harness/process.hpp"

namespace studio {
namespace {


using DashboardWindow = test::FakeTarnwickTest;

TEST_F(DashboardWindow, ALocalOverviewShowsTheRunningGatewayAndTheRuntimeVersion) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  // The back end's commands of this page may not be built yet.
  for (const char* command : {"load_tarnwick_dashboard_service_status", "load_tarnwick_local_setup_snapshot",
                              "load_tarnwick_system_health"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";

  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  test::FakeTarnwick& fake = *fake_;
  fake.answer("gateway status", {.out = "Runtime: running\nRPC probe: ok\n"});
  fake.answer("status --all --usage --json", {.out = R"({"runtimeVersion":"2026.3.1"})"
                                                     "\n"});
  fake.answer_default({.out = "{}\n"});

  std::vector<test::Step> steps = test::open_first_dashboard(json::array({test::local_instance_record("window-dashboard-local")}));
  steps.insert(steps.end(), {
      {"overview",
       "const text = (s) => document.querySelector(s)?.textContent.trim();"
       "await until(() => text('.summary-status-version') === 'v2026.3.1', 'the overview', 90000);"
       "return { title: text('.dashboard-main-header h2'), subtitle: text('.dashboard-main-subtitle'),"
       "status: text('.summary-status-value'), detail: text('.summary-status-detail'),"
       "version: text('.summary-status-version') };"},
      {"", "", "window-dashboard.png"},
  });
  test::Visit visit(std::move(steps));

  ASSERT_EQ(test::run_in_main_window(visit), "");

  EXPECT_EQ(visit.failure, "");
  EXPECT_EQ(visit.answers["overview"].dump(),
            json::parse(R"({"title":"Dashboard Overview","subtitle":"Desk | Local Machine | 127.0.0.1",)"
                        R"("status":"Running","detail":"Gateway connected","version":"v2026.3.1"})")
                .dump());
}

}  // namespace
}  // namespace studio
