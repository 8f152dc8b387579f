/*
 * Gathers a gateway probe, a status snapshot, token counts and the skill list into one dashboard
 * answer, for the local machine or over SSH. An overview starts as a base record built from the
 * status document; the probe and then the text summary are laid over it, and the latest version is
 * looked up last. The service-status answers start from the probe instead and are cut down to the
 * smaller record at the end. The order of the merges matters, because a later one tests what an
 * earlier one left in the status, the detail and the "N/A" placeholders. Problems of single
 * sources are collected as one text and travel with the answer.
 */
#include "dashboard/dashboard_overview.hpp"

#include <algorithm>
#include <functional>

#include "core/text.hpp"
#include "dashboard/latest_version.hpp"
#include "dashboard/security_alerts.hpp"
#include "dashboard/session_log_counter.hpp"
#include "dashboard/token_stats.hpp"
#include "dashboard/usage_cost.hpp"
#include "exec/output_json.hpp"
#include "exec/ssh_session.hpp"
#include "exec/temp_secret_file.hpp"

namespace studio {

namespace {

// These two texts are also markers: the probe merge compares service_detail with them to tell a
// stand-by text, which it may replace, from a detail that a source supplied.
constexpr std::string_view kConnected = "Gateway connected";
constexpr std::string_view kUnavailable = "Gateway unavailable";
// Must equal the "N/A" defaults of the response record: the merges compare with it to find fields
// that are still open.
constexpr std::string_view kUnknown = "N/A";

// A missing value or one that is not a boolean, such as the text "true", counts as not reachable.
// The type is tested first because get<bool>() throws on other types.
bool status_json_reachable(const json& status) {
  const json* reachable = get_json_value(status, "/gateway/reachable");
  return reachable && reachable->is_boolean() && reachable->get<bool>();
}

// Either sign is enough, so a running runtime counts as reachable even when the RPC check did not
// succeed.
bool probe_reachable(const RemoteGatewayStatusProbe& probe) { return probe.runtime_running || probe.rpc_ok; }

// The pointers are tried in the order given and the first hit ends the search, so callers list the
// preferred place first.
std::optional<std::string> first_text(const json& status, std::initializer_list<std::string_view> pointers) {
  for (auto pointer : pointers)
    if (auto text = get_json_text(status, pointer)) return text;
  return std::nullopt;
}

// The sessions' default model wins over that of the first recent session, which wins over that of
// the first listed agent.
std::string active_model_of(const json& status) {
  return first_text(status, {"/sessions/defaults/model", "/sessions/recent/0/model", "/agents/agents/0/model"})
      .value_or(std::string(kUnknown));
}

std::string default_detail(bool reachable) { return std::string(reachable ? kConnected : kUnavailable); }

// The ready skills (eligible and not disabled), sorted by their names' full
// lower case as UTF-8 bytes; equal names keep the runtime's order.
std::vector<DashboardOverviewSkillItem> ready_skill_items(const RuntimeSkillList& skills, std::uint64_t now) {
  // Each name is lowered once and kept beside its item, so the sort does not lower it again at
  // every comparison.
  std::vector<std::pair<std::string, DashboardOverviewSkillItem>> keyed;
  for (const auto& skill : skills) {
    if (!skill.eligible || skill.disabled) continue;
    DashboardOverviewSkillItem item;
    item.id = skill.skill_key;
    item.name = skill.name;
    // The time of this load, the same for every item in the list.
    item.last_active_ms = now;
    // The key is made from skill.name, not item.name, so moving the item in the same call cannot
    // empty the text it is made from.
    keyed.emplace_back(unicode_full_lowercase(skill.name), std::move(item));
  }
  // The projection compares the keys alone: "beta", "Alpha" comes out as "Alpha", "beta", with the
  // names' own spelling kept in the items.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, DashboardOverviewSkillItem>::first);
  std::vector<DashboardOverviewSkillItem> items;
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
  return items;
}

// What an overview's token figures need to know of where they run.
struct TokenSources {
  // Prefixes put before the error texts. They are views, so the text behind them must outlive this
  // struct; both loaders pass string literals. The struct is filled by position, and swapping
  // these two would still compile.
  std::string_view logs_problem;
  std::string_view usage_problem;
  // The remote loader's callbacks hold a reference to its SSH session, so they must be called
  // while that session lives.
  std::function<Result<DashboardTokenCounts>()> session_logs;
  std::function<Result<DashboardTokenCounts>()> usage_cost;
};

// The session logs first; the gateway's usage figures for today and
// yesterday when the gateway looks reachable.
std::optional<DashboardTokenCounts> session_token_figures(const TokenSources& sources, bool ask_usage,
                                                          std::optional<std::string>& problems) {
  // Stays absent only when the logs could not be counted; a count with open figures is still a
  // result.
  std::optional<DashboardTokenCounts> logs;
  if (auto counted = sources.session_logs()) logs = *counted;
  else append_source_error(problems, std::string(sources.logs_problem) + counted.error());
  if (!ask_usage) return logs;

  auto usage = sources.usage_cost();
  if (!usage) {
    // A failed usage query is reported only when the logs failed too; otherwise the log figures
    // still answer the question.
    if (!logs) append_source_error(problems, std::string(sources.usage_problem) + usage.error());
    return logs;
  }
  const DashboardTokenCounts from_logs = logs.value_or(DashboardTokenCounts{});
  // Each day is chosen on its own, but the total comes from the logs alone. With logs of 100
  // today, 80 yesterday and 900 in all, and usage that knows just 120 for today, the result is
  // 120, 80 and 900. Without logs the total stays absent.
  return DashboardTokenCounts{usage->today ? usage->today : from_logs.today,
                              usage->yesterday ? usage->yesterday : from_logs.yesterday, from_logs.total};
}

// The service-status record as the probe alone tells it.
LoadTarnwickDashboardOverviewResponse service_status_from_probe(std::uint64_t now,
                                                                const RemoteGatewayStatusProbe& probe) {
  // Fields the probe cannot tell keep the record's defaults; source_error is still absent here,
  // which the callers build on.
  LoadTarnwickDashboardOverviewResponse response;
  const bool reachable = probe_reachable(probe);
  response.gateway_reachable = response.service_running = reachable;
  // An installed service that does not answer is "degraded"; "stopped" is left for one that is
  // neither reachable nor installed.
  response.service_status = reachable ? "running" : probe.service_installed ? "degraded" : "stopped";
  // A detail from the probe wins whether or not the gateway is reachable; the stock text only
  // fills its absence.
  response.service_detail = probe.detail.value_or(default_detail(reachable));
  response.runtime_version = probe.version.value_or(std::string(kUnknown));
  response.last_updated_ms = now;
  return response;
}

}  // namespace

// With the entries "", "- alpha: on" and " beta : 2 linked" the result is "beta". Entries that are
// not strings are passed over.
std::string pick_active_channel_label(const json& status) {
  const json* summary = get_json_value(status, "/channelSummary");
  if (!summary || !summary->is_array()) return std::string(kUnknown);
  for (const json& entry : *summary) {
    if (!entry.is_string()) continue;
    // A view into the document's own string, so the label is copied into a new string before it is
    // returned.
    std::string_view line = trim(entry.get_ref<const std::string&>());
    if (line.empty() || line.starts_with('-')) continue;
    // A line without ":" is taken whole, since find() then gives npos and substr() runs to the
    // end.
    std::string_view label = trim(line.substr(0, line.find(':')));
    // A line such as ": on" has no label, and the search goes on to the next entry.
    if (!label.empty()) return std::string(label);
  }
  return std::string(kUnknown);
}

// A null status leaves the gateway unreachable and the status fields at their defaults, while the
// sample, skills and session tokens are still filled in. The merges that run afterwards can raise
// such a record.
LoadTarnwickDashboardOverviewResponse build_dashboard_overview_response(
    std::uint64_t now, const SystemHealthSample& sample, const json* status, std::optional<std::string> problems,
    const Result<RuntimeSkillList>& skills, const std::optional<DashboardTokenCounts>& session_tokens) {
  LoadTarnwickDashboardOverviewResponse response;
  bool reachable = false;
  DashboardTokenCounts tokens = session_tokens.value_or(DashboardTokenCounts{});
  if (status) {
    reachable = status_json_reachable(*status);
    const json* installed = get_json_value(*status, "/gatewayService/installed");
    const bool service_installed = installed && installed->is_boolean() && installed->get<bool>();
    response.service_status = reachable ? "running" : service_installed ? "degraded" : "stopped";
    // The error text comes first, so it is shown even when the document calls the gateway
    // reachable.
    response.service_detail = first_text(*status, {"/gateway/error", "/gatewayService/runtimeShort", "/gateway/url"})
                                  .value_or(default_detail(reachable));
    // For an unreachable gateway both stay "N/A"; the probe merge fills them later if the probe
    // finds the gateway reachable after all.
    if (reachable) {
      response.active_model = active_model_of(*status);
      response.active_channel = pick_active_channel_label(*status);
    }
    response.runtime_version = get_json_text(*status, "/runtimeVersion").value_or(std::string(kUnknown));
    response.latency_ms = get_json_u64(*status, "/gateway/connectLatencyMs");
    // The document's own figures first; the session figures fill its gaps.
    const DashboardTokenCounts own = extract_token_stats_from_status_usage(*status);
    // Chosen figure by figure, and by presence rather than size: an own figure of 0 still beats a
    // session figure of 120. The right side is built in full before tokens is overwritten, so it
    // can read the old values.
    tokens = {own.today ? own.today : tokens.today, own.yesterday ? own.yesterday : tokens.yesterday,
              own.total ? own.total : tokens.total};
    response.alerts = security_alerts_from_status(*status);
  }
  response.tokens_today = tokens.today;
  response.tokens_yesterday = tokens.yesterday;
  response.tokens_total = tokens.total;
  response.gateway_reachable = response.service_running = reachable;
  response.cpu_usage = sample.cpu;
  response.ram_usage = sample.ram;
  response.disk_usage = sample.disk;
  response.last_updated_ms = now;

  if (!skills) {
    // The skill figures then keep their defaults, an empty list and zero counts.
    if (!problems) problems = skills.error();
  } else {
    // The total covers the whole list, the installed count just the ready ones: of five skills
    // with one disabled and another not eligible, the counts are 5 and 3.
    response.skills_total_count = skills->size();
    response.installed_skills = ready_skill_items(*skills, now);
    response.skills_installed_count = response.installed_skills.size();
  }
  response.source_error = std::move(problems);
  return response;
}

// Expects a record that build_dashboard_overview_response has filled, and works on the status and
// placeholders left there.
void merge_gateway_probe_into_dashboard_response(LoadTarnwickDashboardOverviewResponse& response, const json* status,
                                                 const RemoteGatewayStatusProbe& probe) {
  // Either source can raise the result to reachable; neither can take back the other's yes.
  const bool reachable = (status && status_json_reachable(*status)) || probe_reachable(probe);
  response.gateway_reachable = response.service_running = reachable;
  // An unreachable gateway keeps an earlier "degraded", and an installed service turns "stopped"
  // into "degraded". Only a service that was not degraded and is not installed ends as "stopped".
  if (reachable) response.service_status = "running";
  else if (response.service_status != "degraded" && !probe.service_installed) response.service_status = "stopped";
  else response.service_status = "degraded";

  // This view points into service_detail and is no longer valid once the assignment below has
  // replaced that text.
  const std::string_view detail = trim(response.service_detail);
  // Only an empty or stock text is swapped for the one that fits the new state; an error or
  // address taken from the document stays.
  if (detail.empty() || equals_ignoring_ascii_case(detail, kConnected) ||
      equals_ignoring_ascii_case(detail, kUnavailable))
    response.service_detail = default_detail(reachable);

  if (!reachable) return;
  // Needed when the document said unreachable but the probe disagrees: the base record then
  // skipped model and channel. Values already found are kept.
  if (response.active_model == kUnknown && status) response.active_model = active_model_of(*status);
  if (response.active_channel == kUnknown && status) response.active_channel = pick_active_channel_label(*status);
}

void merge_status_text_summary_into_dashboard_response(LoadTarnwickDashboardOverviewResponse& response,
                                                       const ParsedTarnwickStatusSummary& summary) {
  // The text form only fills a gap, so a version already taken from the JSON document or the probe
  // stands.
  if ((is_blank(response.runtime_version) || response.runtime_version == kUnknown) && summary.version)
    response.runtime_version = *summary.version;

  // Acts on "stopped" alone, so this merge has to follow those that may raise the status. Without
  // a service row there is nothing to raise it with.
  if (response.service_status != "stopped" || !summary.gateway_service) return;
  // "not running" reports the opposite of a running service.
  const std::string service = ascii_lowercase(*summary.gateway_service);
  // The second test is needed because "not running" contains "running" and would pass the first
  // one.
  if (service.find("running") == std::string::npos || service.find("not running") != std::string::npos) return;

  // The first row present wins, from gateway health down to the service row. That last one is
  // known to exist by now, so the detail is always replaced.
  for (const auto* row : {&summary.gateway_health, &summary.gateway, &summary.dashboard, &summary.gateway_service}) {
    if (*row) {
      response.service_detail = **row;
      break;
    }
  }
  const bool unreachable =
      summary.gateway && ascii_lowercase(*summary.gateway).find("unreachable") != std::string::npos;
  // A missing or blank health row is no sign of trouble, but any text other than "ok" is: " OK "
  // passes, while "ok (12 ms)" counts as unhealthy.
  const bool unhealthy = summary.gateway_health && !is_blank(*summary.gateway_health) &&
                         !equals_ignoring_ascii_case(trim(*summary.gateway_health), "ok");
  const bool troubled = unreachable || unhealthy;
  response.service_status = troubled ? "degraded" : "running";
  // A troubled gateway is "degraded" with both flags false, a sound one "running" with both true,
  // so flags and status agree.
  response.service_running = response.gateway_reachable = !troubled;
}

void merge_tarnwick_status_json_version_and_latency(LoadTarnwickDashboardOverviewResponse& response,
                                                    const json& status) {
  // The placeholder is refused in any letter case, as it would otherwise overwrite a version the
  // probe had supplied.
  if (auto version = get_json_text(status, "/runtimeVersion"); version && !equals_ignoring_ascii_case(*version, "n/a"))
    response.runtime_version = *version;
  // An absent latency leaves the earlier value in place.
  if (auto latency = get_json_u64(status, "/gateway/connectLatencyMs")) response.latency_ms = latency;
}

Result<LoadTarnwickDashboardOverviewResponse> load_tarnwick_dashboard_overview_impl() {
  // Taken before the sources are asked, so the answer carries the time its loading began.
  const std::uint64_t now = unix_millis_now();
  const SystemHealthSample sample = sample_local_system_health();
  std::optional<std::string> problems;

  auto probe = probe_local_gateway_status();
  // Not fatal here: the status document can still tell the state, and each later use of the probe
  // checks that there is one.
  if (!probe) append_source_error(problems, "failed to probe local gateway runtime state: " + probe.error());

  auto snapshot = load_local_status_snapshot();
  if (snapshot.problem) append_source_error(problems, *snapshot.problem);
  // Points into snapshot, which therefore must stay alive and unmoved until the last merge.
  const json* status = snapshot.status_json ? &*snapshot.status_json : nullptr;

  const TokenSources sources{"failed to summarize Tarnwick session logs: ",
                             "failed to query Tarnwick usage.cost summary: ", load_token_stats_from_local_session_logs,
                             load_token_stats_from_local_tarnwick_usage_cost};
  // One yes from the probe or the document is enough to make the usage query worth its time.
  const bool ask_usage = (probe && probe_reachable(*probe)) || (status && status_json_reachable(*status));
  auto tokens = session_token_figures(sources, ask_usage, problems);

  // A failing skill check may mean a runtime that is not ready yet: prepare
  // it (state, configuration, gateway) and ask once more.
  auto skills = load_runtime_skills_status(false);
  // The first error is dropped; the second attempt's result is the one that counts.
  if (!skills) skills = load_runtime_skills_status(true);

  // problems is moved away here, so whatever adds to it has to run before this call.
  auto response = build_dashboard_overview_response(now, sample, status, std::move(problems), skills, tokens);
  // The probe goes before the text summary, which acts only on a record the probe has left
  // "stopped".
  if (probe) merge_gateway_probe_into_dashboard_response(response, status, *probe);
  if (snapshot.summary) merge_status_text_summary_into_dashboard_response(response, *snapshot.summary);
  // Runs last, when the merges have settled runtime_version.
  enrich_dashboard_response_with_latest_version(response);
  return response;
}

Result<LoadTarnwickDashboardOverviewResponse> load_tarnwick_remote_dashboard_overview_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request) {
  const std::uint64_t now = unix_millis_now();
  auto session = open_remote_ssh_session(request, kSshCommandTimeout);
  // Every remote source needs this session, so without it there is no partial answer.
  if (!session) return fail(std::move(session.error()));
  std::optional<std::string> problems;
  const SystemHealthSample sample = load_remote_system_health_via_ssh(*session, problems);

  auto probe = probe_remote_gateway_status(*session);
  if (!probe) append_source_error(problems, "failed to probe remote gateway runtime state: " + probe.error());

  auto snapshot = load_remote_status_snapshot(*session, problems);
  const json* status = snapshot.status_json ? &*snapshot.status_json : nullptr;

  // The lambdas below capture this reference; they are called within this function, while the
  // session is still open.
  SshSession& open = *session;
  const TokenSources sources{"failed to summarize remote Tarnwick session logs: ",
                             "failed to query remote Tarnwick usage.cost summary: ",
                             [&] { return load_token_stats_from_remote_session_logs(open); },
                             [&] { return load_token_stats_from_remote_tarnwick_usage_cost(open); }};
  const bool ask_usage = (probe && probe_reachable(*probe)) || (status && status_json_reachable(*status));
  auto tokens = session_token_figures(sources, ask_usage, problems);

  // Its own session; no second attempt on a remote host.
  auto skills = load_remote_runtime_skills_status(request);

  auto response = build_dashboard_overview_response(now, sample, status, std::move(problems), skills, tokens);
  if (probe) merge_gateway_probe_into_dashboard_response(response, status, *probe);
  if (snapshot.summary) merge_status_text_summary_into_dashboard_response(response, *snapshot.summary);
  enrich_dashboard_response_with_latest_version(response);
  return response;
}

Result<LoadTarnwickDashboardServiceStatusResponse> load_tarnwick_dashboard_service_status_impl() {
  const std::uint64_t now = unix_millis_now();
  auto probe = probe_local_gateway_status();
  // The record is built from the probe, so its failure ends the call, unlike in the overview.
  if (!probe) return fail(std::move(probe.error()));
  auto response = service_status_from_probe(now, *probe);

  auto snapshot = load_local_status_snapshot();
  // Plain assignment loses nothing, as the record has no problem text yet. Only the problem is
  // moved out; the document and summary are still read below.
  response.source_error = std::move(snapshot.problem);
  // The JSON goes before the text summary, so that its version wins and the summary only fills a
  // gap.
  if (snapshot.status_json) merge_tarnwick_status_json_version_and_latency(response, *snapshot.status_json);
  if (snapshot.summary) merge_status_text_summary_into_dashboard_response(response, *snapshot.summary);
  enrich_dashboard_response_with_latest_version(response);
  return LoadTarnwickDashboardServiceStatusResponse::from_overview(response);
}

Result<LoadTarnwickDashboardServiceStatusResponse> load_tarnwick_remote_dashboard_service_status_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request) {
  const std::uint64_t now = unix_millis_now();
  auto session = open_remote_ssh_session(request, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto probe = probe_remote_gateway_status(*session);
  if (!probe) return fail(std::move(probe.error()));
  auto response = service_status_from_probe(now, *probe);

  // A failed payload costs only version and latency: the probe's record is still answered, with
  // the reason in source_error.
  if (auto payload = load_remote_status_usage_payload(*session)) {
    merge_tarnwick_status_json_version_and_latency(response, payload->status_json);
    if (payload->note) append_source_error(response.source_error, *payload->note);
  } else {
    append_source_error(response.source_error, "remote status JSON unavailable for version/latency: " + payload.error());
  }
  enrich_dashboard_response_with_latest_version(response);
  return LoadTarnwickDashboardServiceStatusResponse::from_overview(response);
}

}  // namespace studio
