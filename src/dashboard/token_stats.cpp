/*
 * Collects token counts for today, yesterday and all time by asking several sources in a fixed
 * order of preference. Each source yields a DashboardTokenCounts whose absent members mean "not
 * known"; first_known lays one over the next, so a later source fills gaps and is never added to
 * an earlier one. The gateway's usage.cost figures are asked for only when all three are still
 * absent. Once a load has its session, a failing source adds to the problem text and the remaining
 * sources still count.
 */
#include "dashboard/token_stats.hpp"

#include <array>
#include <initializer_list>
#include <limits>
#include <map>
#include <vector>

#include "core/text.hpp"
#include "dashboard/gateway_probe.hpp"
#include "dashboard/session_log_counter.hpp"
#include "dashboard/status_snapshot.hpp"
#include "dashboard/usage_cost.hpp"
#include "exec/output_json.hpp"
#include "exec/ssh_session.hpp"
#include "exec/temp_secret_file.hpp"

namespace studio {

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;

// Compares against the room left above b, because a + b itself would wrap. A sum that does not fit
// stays at the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Adds to a figure that may not have been seen yet.
void add_to(std::optional<std::uint64_t>& figure, std::uint64_t count) {
  figure = saturating_add(figure.value_or(0), count);
}

// The order of the pointers is the order of preference: the first one that yields a number wins,
// and the rest are not looked at.
std::optional<std::uint64_t> first_number(const json& value, std::initializer_list<std::string_view> pointers) {
  for (auto pointer : pointers)
    if (auto number = get_json_u64(value, pointer)) return number;
  return std::nullopt;
}

std::string pointer_to(std::string_view window, std::string_view member = {}) {
  std::string pointer = "/" + std::string(window);
  if (!member.empty()) pointer += "/" + std::string(member);
  return pointer;
}

// The contains test comes first because at() throws for a missing path. The result points into the
// given document and must not outlive it.
const json* find_at(const json& value, const char* pointer) {
  json::json_pointer at{pointer};
  return value.contains(at) ? &value.at(at) : nullptr;
}

// The elements of an array, or the member values of an object.
std::vector<const json*> provider_entries(const json& status) {
  // The type test matters: iterating a JSON string or number yields that value itself once, which
  // would pass for a provider. The pointers borrow from `status`.
  std::vector<const json*> entries;
  if (const json* providers = find_at(status, "/usage/providers");
      providers && (providers->is_array() || providers->is_object()))
    for (const auto& entry : *providers) entries.push_back(&entry);
  return entries;
}

// Adds up the providers window by window, taking one figure per provider: a direct field if there
// is one, else the window's own total or parts. A provider without a figure is passed over, so
// 100, nothing and 50 for today give 150; a window that no provider knows stays absent instead of
// becoming 0.
DashboardTokenCounts provider_sums(const json& status) {
  DashboardTokenCounts sums;
  for (const json* entry : provider_entries(status)) {
    auto today = first_number(*entry, {"/todayTokens", "/tokensToday", "/todayTotalTokens", "/today/tokens",
                                       "/tokens/today", "/currentWindow/tokens"});
    if (!today) today = extract_window_token_total(*entry, "today");
    auto yesterday = first_number(*entry, {"/yesterdayTokens", "/tokensYesterday", "/yesterdayTotalTokens",
                                           "/yesterday/tokens", "/tokens/yesterday", "/previousWindow/tokens"});
    if (!yesterday) yesterday = extract_window_token_total(*entry, "yesterday");
    auto total =
        first_number(*entry, {"/totalTokens", "/tokensTotal", "/lifetimeTokens", "/totals/tokens", "/tokens/total"});
    if (!total) total = extract_window_token_total(*entry, "total");
    if (!total) total = extract_window_token_total(*entry, "lifetime");
    if (today) add_to(sums.today, *today);
    if (yesterday) add_to(sums.yesterday, *yesterday);
    if (total) add_to(sums.total, *total);
  }
  return sums;
}

// Figure by figure, the first source that has it.
DashboardTokenCounts first_known(const DashboardTokenCounts& preferred, const DashboardTokenCounts& other) {
  // The tests ask whether a figure is present, not whether it is above zero: a reported 0 is known
  // and keeps the other source's figure out.
  return {preferred.today ? preferred.today : other.today,
          preferred.yesterday ? preferred.yesterday : other.yesterday,
          preferred.total ? preferred.total : other.total};
}

// The usage block, with the sessions filling today and yesterday (they never know a total).
DashboardTokenCounts status_figures(const json& status) {
  return first_known(extract_token_stats_from_status_usage(status), extract_token_stats_from_status_sessions(status));
}

bool knows_nothing(const DashboardTokenCounts& counts) {
  return !counts.today && !counts.yesterday && !counts.total;
}

LoadTarnwickDashboardTokenStatsResponse token_answer(const DashboardTokenCounts& counts, std::uint64_t started,
                                                     std::optional<std::string> source_error) {
  return {counts.today, counts.yesterday, counts.total, started, std::move(source_error)};
}

}  // namespace

// Tries the window as a plain number, then its "tokens" and "totalTokens", and only then adds up
// the parts. One part is enough: {"today":{"inputTokens":120,"outputTokens":30}} gives 150, and
// without the output part 120. With no part at all the result is absent.
std::optional<std::uint64_t> extract_window_token_total(const json& value, std::string_view window) {
  if (auto number = first_number(value, {pointer_to(window), pointer_to(window, "tokens"),
                                         pointer_to(window, "totalTokens")}))
    return number;
  std::optional<std::uint64_t> sum;
  for (auto part : {"promptTokens", "completionTokens", "inputTokens", "outputTokens"})
    if (auto number = get_json_u64(value, pointer_to(window, part))) add_to(sum, *number);
  return sum;
}

DashboardTokenCounts extract_token_stats_from_status_usage(const json& status) {
  DashboardTokenCounts counts;
  counts.today = first_number(status, {"/usage/todayTokens", "/usage/tokensToday", "/usage/todayTotalTokens",
                                       "/usage/summary/today", "/usage/summary/todayTokens", "/usage/today/tokens",
                                       "/usage/day/tokens", "/usage/tokens/today"});
  counts.yesterday = first_number(status, {"/usage/yesterdayTokens", "/usage/tokensYesterday",
                                           "/usage/yesterdayTotalTokens", "/usage/summary/yesterday",
                                           "/usage/summary/yesterdayTokens", "/usage/yesterday/tokens",
                                           "/usage/tokens/yesterday"});
  counts.total = first_number(status, {"/usage/totalTokens", "/usage/tokensTotal", "/usage/lifetimeTokens",
                                       "/usage/summary/total", "/usage/summary/totalTokens", "/usage/tokens/total",
                                       "/usage/tokens/all"});

  const json* usage = find_at(status, "/usage");
  // A document without a usage block is read as if it were the block itself, so windows at its top
  // level are found too.
  const json& base = usage ? *usage : status;
  if (!counts.today) {
    // The direct sum needs both halves, such as 70 and 30 for 100. If either is missing, the
    // window lookup takes over, which accepts a ready total or a single part.
    auto prompt = get_json_u64(status, "/usage/today/promptTokens");
    auto completion = get_json_u64(status, "/usage/today/completionTokens");
    if (prompt && completion) counts.today = saturating_add(*prompt, *completion);
    else counts.today = extract_window_token_total(base, "today");
  }
  if (!counts.yesterday) counts.yesterday = extract_window_token_total(base, "yesterday");
  if (!counts.total) counts.total = extract_window_token_total(base, "total");
  if (!counts.total) counts.total = extract_window_token_total(base, "lifetime");

  // Provider sums only fill what the block itself left absent; adding them to its figures would
  // count the same tokens twice.
  return first_known(counts, provider_sums(status));
}

DashboardTokenCounts extract_token_stats_from_status_sessions(const json& status) {
  // Days are counted from the report's own time, so an older report keeps its own today. Whole
  // division by kDayMs gives the UTC day number: a reference of 172,900,000 is day 2, and a
  // session at 100,000,000 falls on day 1, yesterday.
  const std::uint64_t reference =
      first_number(status, {"/usage/updatedAt", "/securityAudit/ts"}).value_or(unix_millis_now());
  const std::uint64_t today = reference / kDayMs;
  const std::uint64_t yesterday = today == 0 ? 0 : today - 1;

  // The general list and the lists per agent are gathered together; a session found in both is
  // reduced to one by the map below.
  std::vector<const json*> entries;
  auto take_list = [&entries](const json* list) {
    if (list && list->is_array())
      for (const auto& entry : *list) entries.push_back(&entry);
  };
  take_list(find_at(status, "/sessions/recent"));
  if (const json* by_agent = find_at(status, "/sessions/byAgent"); by_agent && by_agent->is_array())
    for (const auto& agent : *by_agent)
      if (agent.is_object()) take_list(find_at(agent, "/recent"));

  struct Seen {
    std::uint64_t time, count;
  };
  std::map<std::string, Seen> sessions;
  for (const json* entry : entries) {
    auto count = get_json_u64(*entry, "/totalTokens");
    auto time = first_number(*entry, {"/updatedAt", "/createdAt", "/ts"});
    if (!count || !time) continue;
    std::string key;
    // A session is identified by "sessionId", or by "key" when the first is missing, not a string
    // or blank. An entry with neither is dropped, since repeats of it could not be recognised.
    for (const char* member : {"sessionId", "key"}) {
      if (!entry->is_object()) break;
      auto found = entry->find(member);
      if (found != entry->end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
        key = trimmed(found->get_ref<const std::string&>());
        break;
      }
    }
    if (key.empty()) continue;
    // Reports of one session are replaced, never added: two with the same time and counts of 500
    // and 700 leave 700, not 1200.
    auto [stored, fresh] = sessions.try_emplace(key, Seen{*time, *count});
    // A later or larger report of the same session replaces the one kept.
    if (!fresh && (*time > stored->second.time || *count > stored->second.count)) stored->second = {*time, *count};
  }

  DashboardTokenCounts counts;
  // A session's whole count goes to the day of its kept time; sessions of other days are left out.
  // Testing today first settles day 0, where both day numbers are 0.
  for (const auto& [key, seen] : sessions) {
    const std::uint64_t day = seen.time / kDayMs;
    if (day == today) add_to(counts.today, seen.count);
    else if (day == yesterday) add_to(counts.yesterday, seen.count);
  }
  return counts;
}

Result<LoadTarnwickDashboardTokenStatsResponse> load_tarnwick_dashboard_token_stats_impl() {
  // Taken before the slow queries, so last_updated_ms tells when loading began, not when it ended.
  const std::uint64_t started = unix_millis_now();
  auto snapshot = load_local_status_snapshot();
  std::optional<std::string> problems = std::move(snapshot.problem);
  DashboardTokenCounts status;
  if (snapshot.status_json) status = status_figures(*snapshot.status_json);

  DashboardTokenCounts logs;
  if (auto counted = load_token_stats_from_local_session_logs()) logs = *counted;
  else append_source_error(problems, "failed to summarize Tarnwick session logs: " + counted.error());

  auto probe = probe_local_gateway_status();
  // A failed probe counts as unreachable and adds no problem text; it merely rules out the
  // usage.cost call.
  const bool reachable = probe && (probe->runtime_running || probe->rpc_ok);

  auto figures = first_known(status, logs);
  // One known figure, even a 0, is enough to skip the gateway. When it is asked, only today and
  // yesterday are set, as usage.cost gives no total.
  if (knows_nothing(figures) && reachable) {
    if (auto usage = load_token_stats_from_local_tarnwick_usage_cost()) {
      figures.today = usage->today;
      figures.yesterday = usage->yesterday;
    } else {
      append_source_error(problems, "failed to query Tarnwick usage.cost summary: " + usage.error());
    }
  }
  return token_answer(figures, started, std::move(problems));
}

Result<LoadTarnwickDashboardTokenStatsResponse> load_tarnwick_remote_dashboard_token_stats_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request) {
  const std::uint64_t started = unix_millis_now();
  auto session = open_remote_ssh_session(request, kSshSlowQueryTimeout);
  if (!session) return fail(std::move(session.error()));

  std::optional<std::string> problems;
  DashboardTokenCounts status;
  // A note means the tool failed but its document could be read: the figures are used and the note
  // is still reported.
  if (auto payload = load_remote_status_usage_payload(*session)) {
    if (payload->note) append_source_error(problems, *payload->note);
    status = status_figures(payload->status_json);
  } else {
    append_source_error(problems, "failed to load remote Tarnwick usage status snapshot: " + payload.error());
  }

  DashboardTokenCounts logs;
  if (auto counted = load_token_stats_from_remote_session_logs(*session)) logs = *counted;
  else append_source_error(problems, "failed to summarize remote Tarnwick session logs: " + counted.error());

  // No gateway test here: the host is asked whatever state its gateway is in.
  auto figures = first_known(status, logs);
  // The same session serves this third query, after the status report and the logs.
  if (knows_nothing(figures)) {
    if (auto usage = load_token_stats_from_remote_tarnwick_usage_cost(*session)) {
      figures.today = usage->today;
      figures.yesterday = usage->yesterday;
    } else {
      append_source_error(problems, "failed to query remote Tarnwick usage.cost summary: " + usage.error());
    }
  }
  return token_answer(figures, started, std::move(problems));
}

}  // namespace studio
