/*
 * Runs `tarnwick gateway status` on this machine or over an open SSH session and reduces the
 * printed text to flags, a version and a detail line. Both probes pass their text to
 * parse_gateway_status_probe_output, which cannot report an error. A bad exit status therefore
 * fails a probe only when there is no text to read.
 */
#include "dashboard/gateway_probe.hpp"

#include <vector>

#include "core/text.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/status_snapshot.hpp"
#include "exec/child_process.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

// The first line whose folded form starts with the (lower-case) prefix.
const std::string_view* first_line_starting(const std::vector<std::string_view>& lines, std::string_view prefix) {
  // The pointer refers to an element of the caller's vector, so it holds only while that vector
  // lives unchanged.
  for (const auto& line : lines)
    if (ascii_lowercase(line).starts_with(prefix)) return &line;
  return nullptr;
}

// The text with every leading repetition of `prefix` (exact case) removed, trimmed.
std::string_view after_prefixes(std::string_view line, std::string_view prefix) {
  while (line.starts_with(prefix)) line.remove_prefix(prefix.size());
  // Trimming waits until the loop ends, so only directly adjoining repetitions go. The prefix must
  // not be empty, or the loop would never end.
  return trim(line);
}

// The first word of a text: up to its first white-space character.
std::string_view first_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto c = decode_utf8_char(text, at);
    // A zero length would leave `at` in place forever, so that byte is stepped over and stays in
    // the word.
    if (c.length == 0) {
      ++at;
      continue;
    }
    if (is_unicode_white_space(c.code)) break;
    at += c.length;
  }
  return text.substr(0, at);
}

// "Tarnwick v1.4.2 (stable)" gives "1.4.2". The name is matched in exact case with its trailing
// space, anywhere in a line.
std::optional<std::string> version_of(const std::vector<std::string_view>& lines) {
  constexpr std::string_view kName = "Tarnwick ";
  for (auto line : lines) {
    auto at = line.find(kName);
    if (at == std::string_view::npos) continue;
    auto word = first_word(trim(line.substr(at + kName.size())));
    if (word.empty()) continue;
    while (!word.empty() && (word.front() == 'v' || word.front() == 'V')) word.remove_prefix(1);
    return std::string(word);
  }
  return std::nullopt;
}

}  // namespace

RemoteGatewayStatusProbe parse_gateway_status_probe_output(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto line : status_text_lines(text)) lines.push_back(trim(line));
  // The two running flags are searched for in the whole folded text, while service and detail look
  // only at how trimmed lines begin.
  const std::string folded = ascii_lowercase(text);

  RemoteGatewayStatusProbe probe;
  if (auto service = first_line_starting(lines, "service:")) {
    const std::string line = ascii_lowercase(*service);
    // A service line counts as installed until one of the phrases denies it: "Service: not
    // installed" turns the flag off again.
    probe.service_installed = true;
    for (std::string_view phrase :
         {"not installed", "service: none", "service unavailable", "not available", "missing"})
      if (line.find(phrase) != std::string::npos) probe.service_installed = false;
  }
  probe.runtime_running = folded.find("runtime: running") != std::string::npos;
  probe.rpc_ok = folded.find("rpc probe: ok") != std::string::npos;
  probe.version = version_of(lines);

  if (probe.rpc_ok) {
    probe.detail = "Gateway connected";
  } else {
    // "RPC probe: failed" gives "failed"; the runtime line is used when that leaves nothing.
    std::string_view detail;
    if (auto rpc = first_line_starting(lines, "rpc probe:")) detail = after_prefixes(*rpc, "RPC probe:");
    if (detail.empty())
      if (auto runtime = first_line_starting(lines, "runtime:")) detail = after_prefixes(*runtime, "Runtime:");
    if (!detail.empty()) probe.detail = std::string(detail);
  }
  return probe;
}

Result<RemoteGatewayStatusProbe> probe_local_gateway_status() {
  auto run = run_local_tarnwick_output_owned({"gateway", "status"});
  if (!run) return fail("failed to run 'tarnwick gateway status': " + run.error());
  // Only the byte buffers are moved out, so the exit status can still be read below.
  std::string combined = merge_process_output_bytes(std::move(run->stdout_bytes), std::move(run->stderr_bytes));
  if (!run->success() && combined.empty())
    return fail(exit_failure_text("failed to probe local gateway status", exit_code_text(run->exit_code)));
  return parse_gateway_status_probe_output(combined);
}

Result<RemoteGatewayStatusProbe> probe_remote_gateway_status(SshSession& session) {
  auto run = ssh_exec_bash_pty_capture(session, "tarnwick gateway status");
  if (!run) return fail(std::move(run.error()));
  // White space alone counts as no output here.
  if (run->exit_status != 0 && is_blank(run->stdout_text))
    return fail(exit_failure_text("failed to probe remote gateway status", remote_exit_code_text(*run)));
  return parse_gateway_status_probe_output(run->stdout_text);
}

}  // namespace studio
