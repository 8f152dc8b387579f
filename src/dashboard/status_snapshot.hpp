#pragma once

// The runtime's own report of an installation: the JSON form
// (`tarnwick status --all --usage --json`) and, when that cannot be had, five
// values of the form written for people (`tarnwick status --all`).

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

struct ParsedTarnwickStatusSummary {
  std::optional<std::string> version;
  std::optional<std::string> dashboard;
  std::optional<std::string> gateway;
  std::optional<std::string> gateway_service;
  std::optional<std::string> gateway_health;
  friend bool operator==(const ParsedTarnwickStatusSummary&, const ParsedTarnwickStatusSummary&) = default;
};

// At most one of the JSON and the summary; the problem text may come with a
// summary or alone.
struct LocalStatusSnapshot {
  std::optional<json> status_json;
  std::optional<ParsedTarnwickStatusSummary> summary;
  std::optional<std::string> problem;
};

// The JSON form first; the text form when it gives no JSON, and once more when
// the text form fails too. Never fails.
LocalStatusSnapshot load_local_status_snapshot();

struct RemoteStatusUsagePayload {
  json status_json;
  // "remote tarnwick status exited with <status>; parsed available payload"
  // when the tool failed but printed a document.
  std::optional<std::string> note;
};

// The JSON form on the host. Errors: the run's own text, or
// "failed to parse remote Tarnwick status JSON: <reason>[. <output>]".
Result<RemoteStatusUsagePayload> load_remote_status_usage_payload(SshSession& session);

struct RemoteStatusSnapshot {
  std::optional<json> status_json;
  std::optional<ParsedTarnwickStatusSummary> summary;
};

// The JSON form on the host, with the text form as fallback; problems are
// appended to `problems`.
RemoteStatusSnapshot load_remote_status_snapshot(SshSession& session, std::optional<std::string>& problems);

// The rows "Version", "Dashboard", "Gateway" and "Gateway service" of the
// tables, and the first line under "gateway health:".
ParsedTarnwickStatusSummary parse_tarnwick_status_text_summary(std::string_view text);

// The second cell of the first table row (cells between "│" bars, trimmed,
// empty ones dropped) whose first cell is the label, ASCII case ignored.
std::optional<std::string> extract_status_table_value(std::string_view text, std::string_view label);

// The lines of a text: split at line feeds, a carriage return before one
// removed, no line after a final line feed.
std::vector<std::string_view> status_text_lines(std::string_view text);

}  // namespace studio
