// Security findings as dashboard alerts: the conversion, which findings the
// repair is offered for, and the local command as the interface receives it.

#include "dashboard/security_alerts.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "exec/temp_secret_file.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using Calls = std::vector<std::vector<std::string>>;

// Stands in for a missing, empty or wrongly typed detail. The expected reply of the local command
// below spells the same sentence out, so both change together.
constexpr const char* kDefaultDetail = "Please inspect the security details in Tarnwick.";

TEST(SecurityAlertItems, EachFindingBecomesOneAlert) {
  struct Case {
    const char* label;
    const char* finding;
    DashboardOverviewAlertItem alert;
  };
  // Fields run id, title, detail, tone, repair offered, audit time. Severity ignores case but not
  // blanks: Critical and error give danger, WARN and warning give warning, and " warn " falls to
  // neutral like an unknown word. A recommendation is appended to the detail before the repair
  // test looks at it, which is why finding g qualifies: the open policy stands in its detail, the
  // AllowList only in its recommendation.
  const Case cases[] = {
      {"an fs check id with blanks", R"({"checkId":"  fs.config.perms ","severity":"WARN"})",
       {"fs.config.perms", "Security finding", kDefaultDetail, "warning", true, 7}},
      {"the same id in capitals", R"({"checkId":"FS.CONFIG.PERMS","severity":"Critical"})",
       {"FS.CONFIG.PERMS", "Security finding", kDefaultDetail, "danger", true, 7}},
      {"a title and detail trimmed", R"({"checkId":"a","title":" Open port ","detail":"\tport 1 open ","severity":"warning"})",
       {"a", "Open port", "port 1 open", "warning", false, 7}},
      {"the fix named only in the recommendation",
       R"({"checkId":"b","detail":"Secrets may show in logs","remediation":" set logging.redactSensitive=true "})",
       {"b", "Security finding", "Secrets may show in logs Recommendation: set logging.redactSensitive=true", "neutral",
        true, 7}},
      {"an empty detail with a recommendation", R"({"checkId":"c","detail":"","remediation":"rotate keys"})",
       {"c", "Security finding", std::string(kDefaultDetail) + " Recommendation: rotate keys", "neutral", false, 7}},
      {"a blank recommendation is left out", R"({"checkId":"d","remediation":"  "})",
       {"d", "Security finding", kDefaultDetail, "neutral", false, 7}},
      {"the id names the redaction setting", R"({"checkId":"Logging.Redact.Off","severity":"error"})",
       {"Logging.Redact.Off", "Security finding", kDefaultDetail, "danger", true, 7}},
      {"the title names the redaction setting", R"({"checkId":"e","title":"Enable logging.redactSensitive"})",
       {"e", "Enable logging.redactSensitive", kDefaultDetail, "neutral", true, 7}},
      {"an open group policy without an allowlist", R"({"checkId":"f","detail":"groupPolicy=\"open\" lets anyone in"})",
       {"f", "Security finding", "groupPolicy=\"open\" lets anyone in", "neutral", false, 7}},
      {"an open group policy with an allowlist in the recommendation",
       R"({"checkId":"g","detail":"groupPolicy=\"open\"","remediation":"use an AllowList"})",
       {"g", "Security finding", "groupPolicy=\"open\" Recommendation: use an AllowList", "neutral", true, 7}},
      {"severities that are neither warning nor danger", R"({"checkId":"h","severity":"high"})",
       {"h", "Security finding", kDefaultDetail, "neutral", false, 7}},
      {"a severity with blanks around it", R"({"checkId":"i","severity":" warn "})",
       {"i", "Security finding", kDefaultDetail, "neutral", false, 7}},
      {"texts of the wrong type", R"({"checkId":5,"title":["x"],"detail":null,"severity":3})",
       {"alert-0", "Security finding", kDefaultDetail, "neutral", false, 7}},
      {"a blank check id", R"({"checkId":"   ","severity":"INFO"})",
       {"alert-0", "Security finding", kDefaultDetail, "neutral", false, 7}},
      {"not an object", R"("fs.config")", {"alert-0", "Security finding", kDefaultDetail, "neutral", false, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A list of one puts the finding at position 0, so one without a usable id is named alert-0.
    // The 7 is the audit time expected back in each alert.
    auto alerts = collect_security_alert_items({json::parse(c.finding)}, 7);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], c.alert);
  }
}

TEST(SecurityAlertItems, PositionsNameFindingsWithoutIdAndTheAuditTimeIsShared) {
  // The number in a made-up id is the position in the whole list, not a count of unnamed findings:
  // the first finding without an id sits second and becomes alert-1. Null and empty entries still
  // yield an alert, so positions stay in step with the input.
  std::vector<json> findings{json{{"checkId", "x"}}, json::object(), json(nullptr), json{{"title", "t"}}};
  auto alerts = collect_security_alert_items(findings, std::nullopt);
  ASSERT_EQ(alerts.size(), 4u);
  EXPECT_EQ(alerts[0].id, "x");
  EXPECT_EQ(alerts[1].id, "alert-1");
  EXPECT_EQ(alerts[2].id, "alert-2");
  EXPECT_EQ(alerts[3].id, "alert-3");
  // An audit without a time leaves the alerts without one; no present time or zero is put in.
  for (const auto& alert : alerts) EXPECT_EQ(alert.timestamp_ms, std::nullopt);
  EXPECT_TRUE(collect_security_alert_items({}, 1).empty());
}

TEST(SecurityAlertItems, AutoFixTests) {
  struct Case {
    const char* id;
    const char* title;
    const char* detail;
    bool supported;
  };
  // Each field has its own rule, all ignoring case. The id must begin with fs. once trimmed, or
  // contain logging.redact. Title and detail need the longer logging.redactSensitive, so
  // logging.redact in a title is not enough. The group policy counts in the detail only, needs
  // allowlist beside it, and must be written without blanks around the equals sign.
  const Case cases[] = {
      {" FS.state ", "", "", true},
      {"gateway.fs.perms", "", "", false},
      {"alert-0", "", "", false},
      {"x.LOGGING.REDACT", "", "", true},
      {"x", " LOGGING.REDACTSENSITIVE ", "", true},
      {"x", "logging.redact", "", false},
      {"x", "", "set logging.redactSensitive", true},
      {"x", "", "GROUPPOLICY=\"OPEN\" ... allowlist", true},
      {"x", "", "groupPolicy=\"open\"", false},
      {"x", "", "groupPolicy = \"open\" allowlist", false},
      {"x", "groupPolicy=\"open\" allowlist", "", false},
  };
  for (const auto& c : cases) {
    // The three texts together label the case, since several cases share the id x and differ only
    // in title or detail.
    SCOPED_TRACE(std::string(c.id) + " / " + c.title + " / " + c.detail);
    EXPECT_EQ(security_check_supports_auto_fix(c.id, c.title, c.detail), c.supported);
  }
}

TEST(SecurityAlertItems, DocumentsWithoutAFindingsListGiveNoAlerts) {
  // Wrong shapes at each level are tolerated and not raised as errors: the root, securityAudit and
  // findings may each be of another type. Findings given as an object are not searched, even
  // though the entry inside would make a good alert.
  const char* const documents[] = {
      "{}", R"({"securityAudit":null})", R"({"securityAudit":{"findings":[]}})",
      R"({"securityAudit":{"ts":5,"findings":{"a":{"checkId":"fs.x"}}}})", R"({"securityAudit":"fine"})", "[1,2]",
      "42"};
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    EXPECT_TRUE(security_alerts_from_status(json::parse(document)).empty());
  }
  // An audit time written as text is read as a number, and an empty finding is enough to produce
  // an alert that carries it.
  auto alerts = security_alerts_from_status(json::parse(R"({"securityAudit":{"ts":"17","findings":[{}]}})"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].timestamp_ms, 17u);
}

using LocalSecurityAlerts = test::FakeTarnwickTest;

TEST_F(LocalSecurityAlerts, TheAuditOfTheStatusDocumentIsAnswered) {
  // The banner line before the JSON shows that the reader skips output printed ahead of the
  // document. The second finding has no id and names its fix only in the recommendation.
  fake_->answer("status --all --usage --json",
                {.out = "runtime banner\n"
                        R"({"securityAudit":{"ts":1700000000000,"findings":[)"
                        R"({"checkId":"gateway.auth","title":" Open gateway ","severity":"error"},)"
                        R"({"detail":"Config redaction off","remediation":"enable logging.redactSensitive","severity":"warn"}]}})"
                        "\n"});
  // The clock is read on both sides of the call, so lastUpdatedMs can be checked against a range
  // without a fixed clock.
  const auto before = unix_millis_now();
  auto answer = invoke("load_tarnwick_dashboard_security_alerts", "{}");
  const auto after = unix_millis_now();
  ASSERT_EQ(answer.status, 0) << answer.out;
  // The ordered form keeps the keys as they were sent; the plain json type would sort them and
  // hide a change in the reply's order.
  auto reply = ordered_json::parse(answer.out);
  const auto& ok = reply.at("ok");
  EXPECT_EQ(ok.at("alerts").dump(),
            R"([{"id":"gateway.auth","title":"Open gateway","detail":"Please inspect the security details in Tarnwick.",)"
            R"("tone":"danger","autoFixSupported":false,"timestampMs":1700000000000},)"
            R"({"id":"alert-1","title":"Security finding","detail":"Config redaction off Recommendation: enable )"
            R"(logging.redactSensitive","tone":"warning","autoFixSupported":true,"timestampMs":1700000000000}])");
  std::vector<std::string> keys;
  for (const auto& [key, value] : ok.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"alerts", "lastUpdatedMs", "sourceError"}));
  EXPECT_GE(ok.at("lastUpdatedMs").get<std::uint64_t>(), before);
  EXPECT_LE(ok.at("lastUpdatedMs").get<std::uint64_t>(), after);
  EXPECT_TRUE(ok.at("sourceError").is_null());
  // A usable JSON report is enough: the text form of status is not run as well.
  EXPECT_EQ(fake_->calls(), (Calls{{"status", "--all", "--usage", "--json"}}));
}

TEST_F(LocalSecurityAlerts, ProblemsOfTheStatusReportAreTheSourceError) {
  struct Case {
    const char* label;
    test::FakeAnswer text_form;
    std::string source_error;
    Calls calls;
  };
  // When the JSON form fails, the text form is tried. If that prints a table, the reply has no
  // source error although the first command failed. If it fails too, it is run a second time, and
  // the error joins both messages with a bar, the JSON form's first.
  const Case cases[] = {
      {"the text form fails too", {.out = "down\n", .exit = 2},
       R"("tarnwick status --all --usage --json failed (exit code: 1). boom | tarnwick status --all failed (exit code: 2). down")",
       {{"status", "--all", "--usage", "--json"}, {"status", "--all"}, {"status", "--all"}}},
      {"the text form prints a table", {.out = "\u2502 Version \u2502 1.0 \u2502\n"}, "null",
       {{"status", "--all", "--usage", "--json"}, {"status", "--all"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole list of calls is compared at the end, so each case needs a fake that has recorded
    // nothing yet.
    fresh_fake();
    fake_->answer("status --all --usage --json", {.err = "boom\n", .exit = 1});
    fake_->answer("status --all", c.text_form);
    auto answer = invoke("load_tarnwick_dashboard_security_alerts", R"({"request":{"ignored":true}})");
    // Even with both commands failing the interface call succeeds; the trouble shows only in
    // sourceError, beside an empty list of alerts.
    ASSERT_EQ(answer.status, 0) << answer.out;
    auto ok = ordered_json::parse(answer.out).at("ok");
    EXPECT_EQ(ok.at("alerts"), ordered_json::array());
    // Compared as JSON text, so one string can stand for both null and a quoted message.
    EXPECT_EQ(ok.at("sourceError").dump(), c.source_error);
    EXPECT_EQ(fake_->calls(), c.calls);
  }
}

}  // namespace
}  // namespace studio
