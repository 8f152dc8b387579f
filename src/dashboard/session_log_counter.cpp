/*
 * Runs the embedded node program on this machine or over SSH and reads token counts from the JSON
 * it prints. Both loaders check the exit status first and only then pass the output to the shared
 * parser.
 */
#include "dashboard/session_log_counter.hpp"

#include "core/shell_quote.hpp"
#include "exec/child_process.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

Result<DashboardTokenCounts> parse_token_stats_from_session_log_output(std::string_view output) {
  auto value = parse_json_prefix_from_output(output);
  if (!value) return fail(std::move(value.error()));
  return DashboardTokenCounts{get_json_u64(*value, "/today"), get_json_u64(*value, "/yesterday"),
                              get_json_u64(*value, "/total")};
}

Result<DashboardTokenCounts> load_token_stats_from_local_session_logs() {
  auto node = resolve_local_node_binary_path();
  if (!node) return fail(std::move(node.error()));
  // The program text is one argument of its own, so it needs no shell quoting here.
  ChildProcessSpec spec{.program = node->string(), .args = {"-e", std::string(session_log_counter_program())}};
  if (auto path = build_local_tarnwick_path_env()) spec.env.emplace_back("PATH", *path);
  auto run = run_child_process(spec);
  if (!run) return fail("failed to run node script: " + run.error());
  std::string output = merge_process_output_bytes(std::move(run->stdout_bytes), std::move(run->stderr_bytes));
  // A failed run is an error even if its output holds JSON; the merged output goes into the
  // message.
  if (!run->success()) return fail(exit_failure_text("node script failed", exit_code_text(run->exit_code), output));
  return parse_token_stats_from_session_log_output(output);
}

Result<DashboardTokenCounts> load_token_stats_from_remote_session_logs(SshSession& session) {
  // The remote command is a single shell line, so the program must be quoted to reach node as one
  // argument.
  auto run = ssh_exec_bash_pty_capture(session, "node -e " + shell_single_quote(session_log_counter_program()));
  if (!run) return fail(std::move(run.error()));
  if (run->exit_status != 0)
    return fail(exit_failure_text("remote session log token scan failed", remote_exit_code_text(*run), run->stdout_text));
  return parse_token_stats_from_session_log_output(run->stdout_text);
}

}  // namespace studio
