/*
 * Turns the security audit findings inside a status document into dashboard alerts. The local and
 * remote loaders each obtain the status JSON in their own way, then share
 * security_alerts_from_status, which locates the findings and has one alert built for each.
 * Malformed findings still yield an alert, with default texts in place of what they lack. Trouble
 * in getting the status travels in source_error beside the alerts.
 */
#include "dashboard/security_alerts.hpp"

#include "core/text.hpp"
#include "dashboard/status_snapshot.hpp"
#include "exec/output_json.hpp"
#include "exec/ssh_session.hpp"
#include "exec/temp_secret_file.hpp"

namespace studio {

namespace {

// A member that is a text with something besides blanks, trimmed.
std::optional<std::string> member_text(const json& finding, const char* key) {
  // A finding may be any JSON value; one that is not an object has no members, so callers use
  // their defaults.
  if (!finding.is_object()) return std::nullopt;
  auto found = finding.find(key);
  if (found == finding.end() || !found->is_string()) return std::nullopt;
  std::string_view text = trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string tone_of(const json& finding) {
  // An absent or non-text severity stays "info" and ends as "neutral", like any word not listed
  // below.
  std::string severity = "info";
  if (finding.is_object())
    if (auto found = finding.find("severity"); found != finding.end() && found->is_string())
      severity = found->get<std::string>();
  severity = ascii_lowercase(severity);
  if (severity == "warn" || severity == "warning") return "warning";
  if (severity == "error" || severity == "critical") return "danger";
  return "neutral";
}

}  // namespace

// Matches on folded text, so the parts searched for must be lower-case. An id such as "FS.state"
// qualifies by its start alone, while an open group policy needs "allowlist" in the same detail.
bool security_check_supports_auto_fix(std::string_view id, std::string_view title, std::string_view detail) {
  const std::string i = ascii_lowercase(trim(id));
  const std::string t = ascii_lowercase(trim(title));
  const std::string d = ascii_lowercase(trim(detail));
  auto has = [](const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; };
  return i.starts_with("fs.") || has(i, "logging.redact") || has(t, "logging.redactsensitive") ||
         has(d, "logging.redactsensitive") || (has(d, "grouppolicy=\"open\"") && has(d, "allowlist"));
}

std::vector<DashboardOverviewAlertItem> collect_security_alert_items(const std::vector<json>& findings,
                                                                     std::optional<std::uint64_t> audit_time_ms) {
  std::vector<DashboardOverviewAlertItem> alerts;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const json& finding = findings[i];
    DashboardOverviewAlertItem alert;
    // The fallback id uses the zero-based position: a third finding without a checkId becomes
    // "alert-2".
    alert.id = member_text(finding, "checkId").value_or("alert-" + std::to_string(i));
    alert.title = member_text(finding, "title").value_or("Security finding");
    alert.detail = member_text(finding, "detail").value_or("Please inspect the security details in Tarnwick.");
    // Must come before the auto-fix test, which reads the extended detail: `groupPolicy="open"` in
    // the detail and "allowlist" in the remediation match only once joined.
    if (auto remediation = member_text(finding, "remediation")) alert.detail += " Recommendation: " + *remediation;
    alert.auto_fix_supported = security_check_supports_auto_fix(alert.id, alert.title, alert.detail);
    alert.tone = tone_of(finding);
    alert.timestamp_ms = audit_time_ms;
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

std::vector<DashboardOverviewAlertItem> security_alerts_from_status(const json& status) {
  static const json::json_pointer findings_at{"/securityAudit/findings"};
  // On a const document, at() throws for an absent path, so its presence is checked first.
  if (!status.contains(findings_at)) return {};
  const json& findings = status.at(findings_at);
  if (!findings.is_array()) return {};
  return collect_security_alert_items(findings.get<std::vector<json>>(), get_json_u64(status, "/securityAudit/ts"));
}

Result<LoadTarnwickDashboardSecurityAlertsResponse> load_tarnwick_dashboard_security_alerts_impl() {
  LoadTarnwickDashboardSecurityAlertsResponse answer{.last_updated_ms = unix_millis_now()};
  auto snapshot = load_local_status_snapshot();
  answer.source_error = std::move(snapshot.problem);
  // Findings are read from the JSON form only; the snapshot's text summary is not used here.
  if (snapshot.status_json) answer.alerts = security_alerts_from_status(*snapshot.status_json);
  return answer;
}

Result<LoadTarnwickDashboardSecurityAlertsResponse> load_tarnwick_remote_dashboard_security_alerts_impl(
    LoadRemoteTarnwickDashboardOverviewRequest request) {
  LoadTarnwickDashboardSecurityAlertsResponse answer{.last_updated_ms = unix_millis_now()};
  // From here on, once the session is open, a failure is reported inside the answer instead of as
  // an error.
  auto session = open_remote_ssh_session(request, kSshSlowQueryTimeout);
  if (!session) return fail(std::move(session.error()));
  auto payload = load_remote_status_usage_payload(*session);
  if (!payload) {
    answer.source_error = std::move(payload.error());
    return answer;
  }
  // The note and the alerts can both be set: a status run that exited non-zero may still have
  // printed readable JSON.
  answer.source_error = std::move(payload->note);
  answer.alerts = security_alerts_from_status(payload->status_json);
  return answer;
}

}  // namespace studio
