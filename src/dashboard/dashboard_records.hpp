/*
 * Holds the plain data that passes between the dashboard's loaders and its callers. A record known
 * to the outside has a RecordTraits specialisation beside it, which names the record and pairs
 * each outward key with a member; the token counts have none and serve only between sources. The
 * member defaults are part of the logic, since the merges in dashboard_overview.cpp recognise some
 * of them as fields still to be filled.
 */
#pragma once

// What the dashboard commands share: the remote request, the overview and
// service-status records, and the problem text every dashboard answer carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// The six connection fields at the top level of the request.
struct LoadRemoteTarnwickDashboardOverviewRequest : RemoteTarnwickConnectionRequest {};

// Needed although the struct adds nothing to its base: a specialisation for the base type does not
// apply to a derived one. A member added to the request would have to be added to this list too.
template <>
struct RecordTraits<LoadRemoteTarnwickDashboardOverviewRequest> {
  static constexpr std::string_view name = "LoadRemoteTarnwickDashboardOverviewRequest";
  static constexpr auto fields = flat_connection_fields<LoadRemoteTarnwickDashboardOverviewRequest>();
};

// Tokens used today, yesterday and in all, as one source knows them; a figure
// the source cannot know stays absent.
struct DashboardTokenCounts {
  // Absent and 0 are different answers. The code that combines sources tests for presence, so a
  // known 0 is kept and only an absent figure is filled from another source.
  std::optional<std::uint64_t> today;
  std::optional<std::uint64_t> yesterday;
  std::optional<std::uint64_t> total;
  friend bool operator==(const DashboardTokenCounts&, const DashboardTokenCounts&) = default;
};

// One security finding shown as an alert.
struct DashboardOverviewAlertItem {
  std::string id;
  std::string title;
  std::string detail;
  std::string tone;  // "warning", "danger" or "neutral"
  bool auto_fix_supported = false;
  // Absent when no time is known for the finding, rather than 0.
  std::optional<std::uint64_t> timestamp_ms;
  friend bool operator==(const DashboardOverviewAlertItem&, const DashboardOverviewAlertItem&) = default;
};

template <>
struct RecordTraits<DashboardOverviewAlertItem> {
  static constexpr std::string_view name = "DashboardOverviewAlertItem";
  // The text is the outward key and the pointer the member behind it, so a member can be renamed
  // without changing the key. A new member also needs an entry here.
  static constexpr auto fields = std::tuple{field("id", &DashboardOverviewAlertItem::id),
                                            field("title", &DashboardOverviewAlertItem::title),
                                            field("detail", &DashboardOverviewAlertItem::detail),
                                            field("tone", &DashboardOverviewAlertItem::tone),
                                            field("autoFixSupported", &DashboardOverviewAlertItem::auto_fix_supported),
                                            field("timestampMs", &DashboardOverviewAlertItem::timestamp_ms)};
};

// One runtime skill that is ready.
struct DashboardOverviewSkillItem {
  // Filled from the runtime's skill key, while name is the text the list is sorted by.
  std::string id;
  std::string name;
  // ready_skill_items sets neither this nor the permissions, so the items it builds carry these
  // two defaults.
  std::string version = "N/A";
  std::vector<std::string> permissions{"READY"};
  // Set by ready_skill_items to the time of the load.
  std::optional<std::uint64_t> last_active_ms;
  friend bool operator==(const DashboardOverviewSkillItem&, const DashboardOverviewSkillItem&) = default;
};

template <>
struct RecordTraits<DashboardOverviewSkillItem> {
  static constexpr std::string_view name = "DashboardOverviewSkillItem";
  // Key and member are paired here by hand; nothing checks that the two names agree.
  static constexpr auto fields = std::tuple{field("id", &DashboardOverviewSkillItem::id),
                                            field("name", &DashboardOverviewSkillItem::name),
                                            field("version", &DashboardOverviewSkillItem::version),
                                            field("permissions", &DashboardOverviewSkillItem::permissions),
                                            field("lastActiveMs", &DashboardOverviewSkillItem::last_active_ms)};
};

// Everything the dashboard knows about one instance; the defaults are what a
// source that could not be read leaves behind.
struct LoadTarnwickDashboardOverviewResponse {
  // Starts at the lowest state, so a source has to give a reason to raise it. The text summary
  // merge acts only while this still reads "stopped".
  std::string service_status = "stopped";  // "running", "degraded" or "stopped"
  // Written together with gateway_reachable and to the same value throughout
  // dashboard_overview.cpp.
  bool service_running = false;
  // Has to match the stock text in dashboard_overview.cpp, by which the probe merge knows that it
  // may replace this detail.
  std::string service_detail = "Gateway unavailable";
  bool gateway_reachable = false;
  // Model and channel are filled by the probe merge only while they equal "N/A" exactly; another
  // default here would keep them from being filled.
  std::string active_model = "N/A";
  std::string active_channel = "N/A";
  // The text summary supplies a version only while this one is blank or "N/A".
  std::string runtime_version = "N/A";
  std::optional<std::string> latest_runtime_version;
  bool update_available = false;
  // Absent until a status document gives a connect latency; a later document without one does not
  // clear it.
  std::optional<std::uint64_t> latency_ms;
  std::uint8_t cpu_usage = 0;
  std::uint8_t ram_usage = 0;
  std::uint8_t disk_usage = 0;
  std::vector<DashboardOverviewAlertItem> alerts;
  std::vector<DashboardOverviewSkillItem> installed_skills;
  // The size of installed_skills, which holds the ready skills alone; the total below also counts
  // disabled and ineligible ones.
  std::uint64_t skills_installed_count = 0;
  std::uint64_t skills_total_count = 0;
  // The status document's own figures come first, then those of the session logs and the usage
  // query, each figure chosen separately.
  std::optional<std::uint64_t> tokens_today;
  std::optional<std::uint64_t> tokens_yesterday;
  std::optional<std::uint64_t> tokens_total;
  // The clock's value from the start of the load, not from its end.
  std::uint64_t last_updated_ms = 0;
  // Absent when no problem was collected. An answer with a text here is still a valid one, only
  // with gaps from the sources named.
  std::optional<std::string> source_error;
};

template <>
struct RecordTraits<LoadTarnwickDashboardOverviewResponse> {
  using R = LoadTarnwickDashboardOverviewResponse;
  static constexpr std::string_view name = "LoadTarnwickDashboardOverviewResponse";
  // Lists the members in the order of their declaration, which makes a forgotten entry easy to
  // spot when the two are compared.
  static constexpr auto fields = std::tuple{field("serviceStatus", &R::service_status),
                                            field("serviceRunning", &R::service_running),
                                            field("serviceDetail", &R::service_detail),
                                            field("gatewayReachable", &R::gateway_reachable),
                                            field("activeModel", &R::active_model),
                                            field("activeChannel", &R::active_channel),
                                            field("runtimeVersion", &R::runtime_version),
                                            field("latestRuntimeVersion", &R::latest_runtime_version),
                                            field("updateAvailable", &R::update_available),
                                            field("latencyMs", &R::latency_ms),
                                            field("cpuUsage", &R::cpu_usage),
                                            field("ramUsage", &R::ram_usage),
                                            field("diskUsage", &R::disk_usage),
                                            field("alerts", &R::alerts),
                                            field("installedSkills", &R::installed_skills),
                                            field("skillsInstalledCount", &R::skills_installed_count),
                                            field("skillsTotalCount", &R::skills_total_count),
                                            field("tokensToday", &R::tokens_today),
                                            field("tokensYesterday", &R::tokens_yesterday),
                                            field("tokensTotal", &R::tokens_total),
                                            field("lastUpdatedMs", &R::last_updated_ms),
                                            field("sourceError", &R::source_error)};
};

// The service-status commands answer these ten fields of an overview.
struct LoadTarnwickDashboardServiceStatusResponse {
  // from_overview fills this struct by position, so members must not be reordered, added or
  // removed here without changing its list as well. The defaults repeat those of the overview
  // record.
  std::string service_status = "stopped";
  bool service_running = false;
  std::string service_detail = "Gateway unavailable";
  bool gateway_reachable = false;
  std::string runtime_version = "N/A";
  std::optional<std::string> latest_runtime_version;
  bool update_available = false;
  std::optional<std::uint64_t> latency_ms;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;

  // The single step from overview to this record: the loaders do all merging on the larger type,
  // so both kinds of answer share the same rules.
  static LoadTarnwickDashboardServiceStatusResponse from_overview(const LoadTarnwickDashboardOverviewResponse& overview);
};

template <>
struct RecordTraits<LoadTarnwickDashboardServiceStatusResponse> {
  using R = LoadTarnwickDashboardServiceStatusResponse;
  static constexpr std::string_view name = "LoadTarnwickDashboardServiceStatusResponse";
  // The keys are the same as in the overview record, so a reader can treat these fields alike in
  // both answers.
  static constexpr auto fields = std::tuple{field("serviceStatus", &R::service_status),
                                            field("serviceRunning", &R::service_running),
                                            field("serviceDetail", &R::service_detail),
                                            field("gatewayReachable", &R::gateway_reachable),
                                            field("runtimeVersion", &R::runtime_version),
                                            field("latestRuntimeVersion", &R::latest_runtime_version),
                                            field("updateAvailable", &R::update_available),
                                            field("latencyMs", &R::latency_ms),
                                            field("lastUpdatedMs", &R::last_updated_ms),
                                            field("sourceError", &R::source_error)};
};

// Adds one problem to a dashboard answer's collected text: the message alone
// when nothing was collected, else after " | " (no separator after an empty
// text). The message is held to bounded_text, empty or not.
void append_source_error(std::optional<std::string>& collected, std::string_view message);

// "<what> (exit code: <code>)", then ". " and the output trimmed when it is not blank.
std::string exit_failure_text(std::string_view what, std::string_view code, std::string_view output = {});

}  // namespace studio
