#pragma once

// How many tokens an instance's agents used today, yesterday and in all, from
// the first source that knows each figure: the runtime's status report (its
// usage block, then its recent sessions), the session logs, and, when those
// know nothing, the gateway's usage.cost figures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"

namespace studio {

struct LoadTarnwickDashboardTokenStatsResponse {
  std::optional<std::uint64_t> tokens_today;
  std::optional<std::uint64_t> tokens_yesterday;
  std::optional<std::uint64_t> tokens_total;
  std::uint64_t last_updated_ms = 0;
  std::optional<std::string> source_error;
};

template <>
struct RecordTraits<LoadTarnwickDashboardTokenStatsResponse> {
  using R = LoadTarnwickDashboardTokenStatsResponse;
  static constexpr std::string_view name = "LoadTarnwickDashboardTokenStatsResponse";
  static constexpr auto fields = std::tuple{
      field("tokensToday", &R::tokens_today), field("tokensYesterday", &R::tokens_yesterday),
      field("tokensTotal", &R::tokens_total), field("lastUpdatedMs", &R::last_updated_ms),
      field("sourceError", &R::source_error)};
};

// The commands (on the blocking pool). The local one never fails; the remote
// one fails only when its session cannot be opened.
Result<LoadTarnwickDashboardTokenStatsResponse> load_tarnwick_dashboard_token_stats_impl();
Result<LoadTarnwickDashboardTokenStatsResponse> load_tarnwick_remote_dashboard_token_stats_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request);

// The usage block of a status document: fixed pointers, then the windows,
// then the sum over its providers.
DashboardTokenCounts extract_token_stats_from_status_usage(const json& status);

// The tokens of one window ("today", "yesterday", "total", "lifetime") of a value.
std::optional<std::uint64_t> extract_window_token_total(const json& value, std::string_view window);

// The recent sessions of a status document, by UTC day against the
// document's own time (else now); `total` stays absent.
DashboardTokenCounts extract_token_stats_from_status_sessions(const json& status);

}  // namespace studio
