/*
 * Obtains the runtime's status locally or over SSH, preferring the JSON form and falling back to
 * the text form, whose table is read cell by cell. The snapshot loaders return whichever form
 * could be read, with problems kept beside it. The usage payload loader accepts only JSON and
 * fails without it. JSON is tried whatever the remote exit status, since a failing run may still
 * have printed a usable document.
 */
#include "dashboard/status_snapshot.hpp"

#include "core/text.hpp"
#include "dashboard/dashboard_records.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

constexpr std::string_view kStatusJsonCommand = "tarnwick status --all --usage --json";
constexpr std::string_view kStatusTextCommand = "tarnwick status --all";
// The vertical box-drawing bar takes three bytes in UTF-8, so code stepping past it uses the
// view's size.
constexpr std::string_view kColumnBar = "\u2502";

// The text form on the host, when it runs, succeeds and prints something.
std::optional<ParsedTarnwickStatusSummary> remote_text_summary(SshSession& session) {
  auto run = ssh_exec_bash_pty_capture(session, kStatusTextCommand);
  // All failures look alike to the caller, which gets no summary and no cause.
  if (!run || run->exit_status != 0) return std::nullopt;
  if (is_blank(run->stdout_text)) return std::nullopt;
  return parse_tarnwick_status_text_summary(run->stdout_text);
}

}  // namespace

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line.
std::vector<std::string_view> status_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return is dropped only as part of a line ending, so one at the end of an
    // unterminated last line stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The first row whose first cell equals the label wins. The whole cell must match, so a "Gateway
// service" row does not answer for "Gateway".
std::optional<std::string> extract_status_table_value(std::string_view text, std::string_view label) {
  for (auto line : status_text_lines(text)) {
    if (line.find(kColumnBar) == std::string_view::npos) continue;
    std::vector<std::string_view> cells;
    while (true) {
      auto bar = line.find(kColumnBar);
      std::string_view cell = trim(line.substr(0, bar));
      // Dropping empty cells removes the ones outside the outer bars: "│ Version │ 1.2 │" leaves
      // "Version" and "1.2", so the label is cell 0 and the value cell 1.
      if (!cell.empty()) cells.push_back(cell);
      // Must precede remove_prefix, whose count would be meaningless without a bar.
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + kColumnBar.size());
    }
    if (cells.size() >= 2 && equals_ignoring_ascii_case(cells[0], label)) return std::string(cells[1]);
  }
  return std::nullopt;
}

ParsedTarnwickStatusSummary parse_tarnwick_status_text_summary(std::string_view text) {
  ParsedTarnwickStatusSummary summary{
      .version = extract_status_table_value(text, "Version"),
      .dashboard = extract_status_table_value(text, "Dashboard"),
      .gateway = extract_status_table_value(text, "Gateway"),
      .gateway_service = extract_status_table_value(text, "Gateway service"),
  };
  auto lines = status_text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!equals_ignoring_ascii_case(trim(lines[i]), "gateway health:")) continue;
    // The health text is the first non-blank line below the heading, however many blank lines lie
    // between; it stays absent if none follows.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (!is_blank(lines[j])) {
        summary.gateway_health = trimmed(lines[j]);
        break;
      }
    }
    // Only the first heading counts, even when nothing follows it.
    break;
  }
  return summary;
}

LocalStatusSnapshot load_local_status_snapshot() {
  std::string json_problem;
  auto json_run = run_tarnwick_command({"status", "--all", "--usage", "--json"});
  if (json_run) {
    auto value = parse_json_prefix_from_output(*json_run);
    if (value) return {.status_json = std::move(*value)};
    json_problem = "failed to parse local Tarnwick status JSON: " + value.error();
  } else {
    json_problem = std::move(json_run.error());
  }

  auto text_run = run_tarnwick_command({"status", "--all"});
  // The JSON problem is dropped here: it is reported only when the text form fails as well.
  if (text_run) return {.summary = parse_tarnwick_status_text_summary(*text_run)};

  // Both causes are recorded before the last try, so the problem remains set even if that try
  // fills the summary.
  LocalStatusSnapshot snapshot{.problem = std::string()};
  append_source_error(snapshot.problem, json_problem);
  append_source_error(snapshot.problem, text_run.error());
  // One more try at the text form; its own failure adds nothing new.
  if (auto again = run_tarnwick_command({"status", "--all"})) snapshot.summary = parse_tarnwick_status_text_summary(*again);
  return snapshot;
}

Result<RemoteStatusUsagePayload> load_remote_status_usage_payload(SshSession& session) {
  auto run = ssh_exec_bash_pty_capture(session, kStatusJsonCommand);
  if (!run) return fail(std::move(run.error()));
  auto value = parse_json_prefix_from_output(run->stdout_text);
  if (!value) {
    std::string text = "failed to parse remote Tarnwick status JSON: " + value.error();
    // The output is cleaned and bounded before it joins the message, so a long reply cannot swell
    // the error.
    if (!is_blank(run->stdout_text)) text += ". " + bounded_text(clean_tarnwick_output_text(run->stdout_text));
    return fail(std::move(text));
  }
  RemoteStatusUsagePayload payload{.status_json = std::move(*value)};
  // A non-zero exit does not discard the parsed document; it only adds a note for the caller to
  // show.
  if (run->exit_status != 0)
    payload.note =
        "remote tarnwick status exited with " + remote_exit_code_text(*run) + "; parsed available payload";
  return payload;
}

RemoteStatusSnapshot load_remote_status_snapshot(SshSession& session, std::optional<std::string>& problems) {
  auto run = ssh_exec_bash_pty_capture(session, kStatusJsonCommand);
  // When the command could not be run at all, the text form is not attempted.
  if (!run) {
    append_source_error(problems, run.error());
    return {};
  }
  if (auto value = parse_json_prefix_from_output(run->stdout_text)) {
    if (run->exit_status != 0)
      append_source_error(problems, "remote tarnwick status exited with " + remote_exit_code_text(*run) +
                                        "; parsed available payload");
    return {.status_json = std::move(*value)};
  }
  auto summary = remote_text_summary(session);
  // The parse problem is added only when the run reported success and the text form gave nothing
  // either.
  if (!summary && run->exit_status == 0) append_source_error(problems, "failed to parse remote tarnwick status JSON output");
  return {.summary = std::move(summary)};
}

}  // namespace studio
