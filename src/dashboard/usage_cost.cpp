/*
 * Asks the gateway for the tokens of two single days and returns them as today and yesterday. A
 * shell script first prints both dates on the machine concerned, so the days follow that machine's
 * clock and time zone; each date then goes into one usage.cost call whose JSON reply is searched
 * for a total. The local and remote paths differ in how they run commands but share the date
 * parsing, the parameters and the reply parsing. A reply without a total is an absent figure, not
 * an error.
 */
#include "dashboard/usage_cost.hpp"

#include "channels/gateway_call.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "dashboard/status_snapshot.hpp"
#include "exec/child_process.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

// BSD date, as on macOS, takes -v-1d for yesterday and GNU date takes -d yesterday, so the first
// form is tried silently before one is chosen.
constexpr std::string_view kLocalDatesScript =
    "today=$(date +%F); if date -v-1d +%F >/dev/null 2>&1; then yesterday=$(date -v-1d +%F); else "
    "yesterday=$(date -d yesterday +%F); fi; echo TODAY=$today; echo YESTERDAY=$yesterday";

// A host without GNU date falls back to python3 for yesterday.
constexpr std::string_view kRemoteDatesScript =
    "today=$(date +%F); yesterday=$(date -d yesterday +%F 2>/dev/null || python3 - <<'PY'\n"
    "from datetime import datetime, timedelta\n"
    "print((datetime.now() - timedelta(days=1)).strftime('%Y-%m-%d'))\n"
    "PY\n"
    "); echo TODAY=$today; echo YESTERDAY=$yesterday";

// {"endDate":..,"mode":"gateway","startDate":..}: compact, keys sorted.
Result<std::string> usage_cost_params(const std::string& date) {
  // The same date at both ends limits the query to one day. dump() throws on text that is not
  // valid UTF-8, which a date taken from command output could hold, so the exception becomes an
  // error result.
  try {
    return json{{"startDate", date}, {"endDate", date}, {"mode", "gateway"}}.dump();
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

// Asks in order, today first, and gives up at the first error, dropping a count already received.
// An absent total is passed on: 1200 for today and a reply without a total for yesterday give 1200
// and absent.
template <class Ask>
Result<DashboardTokenCounts> ask_both_days(const std::pair<std::string, std::string>& dates, Ask ask) {
  auto today = ask(dates.first);
  if (!today) return fail(std::move(today.error()));
  auto yesterday = ask(dates.second);
  if (!yesterday) return fail(std::move(yesterday.error()));
  return DashboardTokenCounts{*today, *yesterday, std::nullopt};
}

}  // namespace

Result<std::pair<std::string, std::string>> parse_today_yesterday_from_date_output(std::string_view output) {
  std::optional<std::string> today, yesterday;
  for (auto line : status_text_lines(output)) {
    line = trim(line);
    if (line.size() >= 6 && line.starts_with("TODAY=")) {
      if (auto value = trim(line.substr(6)); !value.empty()) today = std::string(value);
    } else if (line.size() >= 10 && line.starts_with("YESTERDAY=")) {
      if (auto value = trim(line.substr(10)); !value.empty()) yesterday = std::string(value);
    }
  }
  // Both scripts end with an echo that succeeds even when a date command failed, so the exit
  // status can be 0 with a date left empty. This test catches that case.
  if (!today || !yesterday) return fail("failed to resolve host-local today/yesterday dates");
  return std::pair{std::move(*today), std::move(*yesterday)};
}

Result<std::optional<std::uint64_t>> parse_usage_cost_total_tokens(std::string_view output) {
  auto value = parse_json_prefix_from_output(output);
  if (!value) return fail(std::move(value.error()));
  return get_json_u64(unwrap_gateway_result_payload(std::move(*value)), "/totals/totalTokens");
}

Result<std::optional<std::uint64_t>> run_tarnwick_usage_cost_for_date(const std::string& date) {
  auto params = usage_cost_params(date);
  if (!params) return fail("failed to serialize usage.cost params: " + params.error());
  auto output = run_tarnwick_command_owned({"gateway", "call", "--json", "--params", *params, "usage.cost"});
  if (!output) return fail(std::move(output.error()));
  return parse_usage_cost_total_tokens(*output);
}

Result<std::optional<std::uint64_t>> run_remote_tarnwick_usage_cost_for_date(SshSession& session,
                                                                            const std::string& date) {
  auto params = usage_cost_params(date);
  if (!params) return fail("failed to serialize remote usage.cost params: " + params.error());
  // The JSON is full of double quotes, so it is quoted to reach the tool as one argument.
  // `timeout` ends a call after 15 seconds with a nonzero status, which the test below reports.
  auto run = ssh_exec_bash_pty_capture(
      session, "timeout 15 tarnwick gateway call --json --params " + shell_single_quote(*params) + " usage.cost");
  if (!run) return fail(std::move(run.error()));
  // On a pseudo-terminal the error output arrives in the same stream as the normal output, so the
  // failure text is taken from stdout_text.
  if (run->exit_status != 0)
    return fail(exit_failure_text("remote usage.cost call failed", remote_exit_code_text(*run), run->stdout_text));
  return parse_usage_cost_total_tokens(run->stdout_text);
}

Result<DashboardTokenCounts> load_token_stats_from_local_tarnwick_usage_cost() {
  auto run = run_child_process({.program = "sh", .args = {"-lc", std::string(kLocalDatesScript)}});
  if (!run) return fail("failed to resolve local dates: " + run.error());
  if (!run->success()) {
    std::string error = trimmed(decode_utf8_lossy(std::move(run->stderr_bytes)));
    return fail(error.empty() ? std::string("failed to resolve local dates") : "failed to resolve local dates: " + error);
  }
  auto dates = parse_today_yesterday_from_date_output(decode_utf8_lossy(std::move(run->stdout_bytes)));
  if (!dates) return fail(std::move(dates.error()));
  return ask_both_days(*dates, run_tarnwick_usage_cost_for_date);
}

Result<DashboardTokenCounts> load_token_stats_from_remote_tarnwick_usage_cost(SshSession& session) {
  // The script is sent without a `bash -lc '...'` wrapper; the single quotes in its Python part
  // would end such quoting early.
  auto run = ssh_exec_capture(session, kRemoteDatesScript);
  if (!run) return fail(std::move(run.error()));
  if (run->exit_status != 0)
    return fail(exit_failure_text("failed to resolve remote dates", remote_exit_code_text(*run), run->stderr_text));
  auto dates = parse_today_yesterday_from_date_output(run->stdout_text);
  if (!dates) return fail(std::move(dates.error()));
  return ask_both_days(*dates, [&session](const std::string& date) {
    return run_remote_tarnwick_usage_cost_for_date(session, date);
  });
}

}  // namespace studio
