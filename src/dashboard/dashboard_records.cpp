/*
 * Cuts an overview down to the service-status record and composes problem and exit-code texts.
 */
#include "dashboard/dashboard_records.hpp"

#include "core/text.hpp"

namespace studio {

LoadTarnwickDashboardServiceStatusResponse LoadTarnwickDashboardServiceStatusResponse::from_overview(
    const LoadTarnwickDashboardOverviewResponse& overview) {
  // Filled by position, so the order must follow the member declarations; swapping two of the
  // flags would still compile.
  return {overview.service_status,   overview.service_running,        overview.service_detail,
          overview.gateway_reachable, overview.runtime_version,        overview.latest_runtime_version,
          overview.update_available,  overview.latency_ms,             overview.last_updated_ms,
          overview.source_error};
}

// The bound holds for each message, not for the joined text.
void append_source_error(std::optional<std::string>& collected, std::string_view message) {
  if (!collected) {
    collected.emplace(bounded_text(message));
    return;
  }
  if (!collected->empty()) *collected += " | ";
  *collected += bounded_text(message);
}

std::string exit_failure_text(std::string_view what, std::string_view code, std::string_view output) {
  // "tool failed", "2" and " no file\n" give "tool failed (exit code: 2). no file".
  return with_detail(std::string(what) + " (exit code: " + std::string(code) + ")", trim(output));
}

}  // namespace studio
