/*
 * Runs the runtime's own security audit with fixes switched on, either as a local command or as
 * one shell line over SSH, and turns the outcome into one response type. Both routes try the deep
 * audit first and the plain one when that fails. The local route also reads the remaining findings
 * out of the report for its message, while the remote one hands back the raw output without
 * counting.
 */
#include "config/security_repair.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

// The shell starts the plain audit only when the deep one exits non-zero, so the status checked
// later belongs to the last audit run, and the captured output may hold text from both.
constexpr std::string_view kRemoteRepairLine =
    "tarnwick security audit --deep --fix --json || tarnwick security audit --fix --json";

// A non-negative whole number at the pointer; 0 for anything else.
std::uint64_t finding_count(const json& report, const char* pointer) {
  const json* value = nullptr;
  try {
    value = &report.at(json::json_pointer(pointer));
  } catch (const json::exception&) {
    // A missing member, or a parent that is no object, makes at() throw; that counts as no
    // findings.
    return 0;
  }
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return value->get<std::int64_t>() >= 0 ? value->get<std::uint64_t>() : 0;
  if (value->is_number_float()) {
    double number = value->get<double>();
    // Accepts 3.0 as 3 and turns 2.5 or NaN into 0. The maximum rounds up to 2^64 as a double, so
    // the strict comparison keeps the cast within range.
    if (number >= 0 && std::trunc(number) == number &&
        number < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
      return static_cast<std::uint64_t>(number);
  }
  return 0;
}

Result<RepairTarnwickSecurityResponse> repair_locally() {
  auto output = run_tarnwick_command({"security", "audit", "--deep", "--fix", "--json"});
  if (!output) {
    auto fallback = run_tarnwick_command({"security", "audit", "--fix", "--json"});
    if (!fallback)
      return fail("failed to run Tarnwick security repair. primary: " + output.error() +
                  "; fallback: " + fallback.error());
    // Replaced only on success, because the error above needs the cause of the first failure as
    // well.
    output = std::move(fallback);
  }
  std::uint64_t critical = 0, warn = 0, info = 0;
  // The counts stay 0 when no JSON can be read from the output; the raw text goes into the
  // response either way.
  if (auto report = parse_json_prefix_from_output(*output)) {
    critical = finding_count(*report, "/summary/critical");
    warn = finding_count(*report, "/summary/warn");
    info = finding_count(*report, "/summary/info");
  }
  std::string message = "Security repair applied. Remaining findings: critical=" + std::to_string(critical) +
                        ", warn=" + std::to_string(warn) + ", info=" + std::to_string(info) + ".";
  return RepairTarnwickSecurityResponse{true, std::move(message), std::move(*output)};
}

Result<RepairTarnwickSecurityResponse> repair_remotely(const RemoteTarnwickConnectionRequest& connection) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto captured = ssh_exec_capture(*session, kRemoteRepairLine);
  if (!captured) return fail(std::move(captured.error()));
  if (captured->exit_status != 0) {
    std::string text = "failed to run remote Tarnwick security repair (exit code: " +
                       remote_exit_code_text(*captured) + ")";
    std::string details;
    // Standard output comes before standard error, with a line feed only between two non-empty
    // parts.
    for (std::string_view stream : {trim(captured->stdout_text), trim(captured->stderr_text)}) {
      if (stream.empty()) continue;
      if (!details.empty()) details += '\n';
      details += stream;
    }
    if (!details.empty()) text += ". " + bounded_text(details);
    return fail(std::move(text));
  }
  // Blank output becomes an absent value; other text is passed on untrimmed.
  std::optional<std::string> output;
  if (!is_blank(captured->stdout_text)) output = std::move(captured->stdout_text);
  return RepairTarnwickSecurityResponse{true, "Remote security repair applied.", std::move(output)};
}

}  // namespace

Result<RepairTarnwickSecurityResponse> repair_tarnwick_security_config_impl(
    std::optional<RepairTarnwickSecurityRequest> request) {
  if (request && request->remote) return repair_remotely(*request->remote);
  return repair_locally();
}

Result<RepairTarnwickSecurityResponse> repair_tarnwick_security_config() {
  return repair_tarnwick_security_config_impl(std::nullopt);
}

}  // namespace studio
