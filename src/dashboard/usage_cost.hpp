#pragma once

// Tokens of today and yesterday as the runtime's gateway counts them
// (its `usage.cost` method, one call per day), with the dates the instance's
// own machine prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

// Today and yesterday of this machine, then one gateway call for each; the
// first failure ends it. `total` is always absent.
Result<DashboardTokenCounts> load_token_stats_from_local_tarnwick_usage_cost();
Result<DashboardTokenCounts> load_token_stats_from_remote_tarnwick_usage_cost(SshSession& session);

// The dates of the "TODAY=" and "YESTERDAY=" lines (a later line wins, an
// empty value changes nothing). Error: "failed to resolve host-local
// today/yesterday dates".
Result<std::pair<std::string, std::string>> parse_today_yesterday_from_date_output(std::string_view output);

// One day's total through `tarnwick gateway call --json --params <params>
// usage.cost`; absent when the reply has none.
Result<std::optional<std::uint64_t>> run_tarnwick_usage_cost_for_date(const std::string& date);
Result<std::optional<std::uint64_t>> run_remote_tarnwick_usage_cost_for_date(SshSession& session,
                                                                            const std::string& date);

// "/totals/totalTokens" of the reply, inside its `result` when it has one.
Result<std::optional<std::uint64_t>> parse_usage_cost_total_tokens(std::string_view output);

}  // namespace studio
