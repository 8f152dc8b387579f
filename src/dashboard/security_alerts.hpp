#pragma once

// The findings of the runtime's own security audit, from its status report,
// as alerts for the dashboard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"

namespace studio {

struct LoadTarnwickDashboardSecurityAlertsResponse {
  std::vector<DashboardOverviewAlertItem> alerts;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;
};

template <>
struct RecordTraits<LoadTarnwickDashboardSecurityAlertsResponse> {
  using R = LoadTarnwickDashboardSecurityAlertsResponse;
  static constexpr std::string_view name = "LoadTarnwickDashboardSecurityAlertsResponse";
  static constexpr auto fields = std::tuple{field("alerts", &R::alerts), field("lastUpdatedMs", &R::last_updated_ms),
                                            field("sourceError", &R::source_error)};
};

// The commands (on the blocking pool). The local one never fails; the remote
// one fails only when its session cannot be opened.
Result<LoadTarnwickDashboardSecurityAlertsResponse> load_tarnwick_dashboard_security_alerts_impl();
Result<LoadTarnwickDashboardSecurityAlertsResponse> load_tarnwick_remote_dashboard_security_alerts_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request);

// One alert per finding, in order; every alert carries the audit's time.
std::vector<DashboardOverviewAlertItem> collect_security_alert_items(const std::vector<json>& findings,
                                                                     std::optional<std::uint64_t> audit_time_ms);

// The alerts of a status document ("/securityAudit"); none when it has no
// findings array.
std::vector<DashboardOverviewAlertItem> security_alerts_from_status(const json& status);

// Whether the security repair can fix what the finding reports.
bool security_check_supports_auto_fix(std::string_view id, std::string_view title, std::string_view detail);

}  // namespace studio
