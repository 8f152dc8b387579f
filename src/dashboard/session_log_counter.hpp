#pragma once

// The runtime's session logs totalled by a node program of our own
// (session_log_counter.js, compiled in), run on the instance's machine.

#include <string_view>

#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

// The program's text.
std::string_view session_log_counter_program();

// `node -e <program>` on this machine. Errors: the node lookup's text,
// "failed to run node script: <cause>", "node script failed (exit code:
// <code>)[. <output>]", and those of the output reader.
Result<DashboardTokenCounts> load_token_stats_from_local_session_logs();

// The same under the host's login shell. Errors: the run's own text,
// "remote session log token scan failed (exit code: <status>)[. <output>]",
// and those of the output reader.
Result<DashboardTokenCounts> load_token_stats_from_remote_session_logs(SshSession& session);

// The first JSON value of the output: its "today", "yesterday" and "total".
Result<DashboardTokenCounts> parse_token_stats_from_session_log_output(std::string_view output);

}  // namespace studio
