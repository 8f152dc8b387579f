#pragma once

// The overview and service-status answers, put together from sources that
// may disagree or be missing: the runtime's status report (JSON, else the
// text form), the gateway probe, a system sample, token figures, the
// runtime's skill list and the latest release.

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/gateway_probe.hpp"
#include "dashboard/status_snapshot.hpp"
#include "dashboard/system_health.hpp"
#include "skills/runtime_skills.hpp"

namespace studio {

// The commands (on the blocking pool). The local overview never fails; the
// remote ones fail when their session cannot be opened, the service-status
// ones also when the gateway probe fails.
Result<LoadTarnwickDashboardOverviewResponse> load_tarnwick_dashboard_overview_impl();
Result<LoadTarnwickDashboardOverviewResponse> load_tarnwick_remote_dashboard_overview_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request);
Result<LoadTarnwickDashboardServiceStatusResponse> load_tarnwick_dashboard_service_status_impl();
Result<LoadTarnwickDashboardServiceStatusResponse> load_tarnwick_remote_dashboard_service_status_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request);

// A whole overview from the status document (or none), the collected
// problems, the skill list and the session token figures; a skill list
// failure becomes the problem text only when nothing else went wrong.
LoadTarnwickDashboardOverviewResponse build_dashboard_overview_response(
    std::uint64_t now, const SystemHealthSample& sample, const json* status, std::optional<std::string> problems,
    const Result<RuntimeSkillList>& skills, const std::optional<DashboardTokenCounts>& session_tokens);

// The label before ":" of the first "/channelSummary" text that is not blank
// and does not start with "-"; "N/A" when there is none.
std::string pick_active_channel_label(const json& status);

// The probe's word on reachability (or the document's), status and detail,
// and, once reachable, the model and channel the document names.
void merge_gateway_probe_into_dashboard_response(LoadTarnwickDashboardOverviewResponse& response, const json* status,
                                                 const RemoteGatewayStatusProbe& probe);

// The text form's version, and, for a record still "stopped", its gateway rows.
void merge_status_text_summary_into_dashboard_response(LoadTarnwickDashboardOverviewResponse& response,
                                                       const ParsedTarnwickStatusSummary& summary);

// The document's runtime version (unless "n/a") and connect latency.
void merge_tarnwick_status_json_version_and_latency(LoadTarnwickDashboardOverviewResponse& response,
                                                    const json& status);

}  // namespace studio
