// The dashboard's readers on a remote host (the throwaway sshd and its test
// account with a stand-in runtime tool in ~/bin): the gateway probe, the two
// status readers, and the remote security-alerts command as the interface
// receives it.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "dashboard/security_alerts.hpp"
#include "dashboard/status_snapshot.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {

namespace {

using test::invoke;
using test::key_connection;
using test::read_file;
using test::test_sshd;
using test::write_account_file;

struct ToolAnswer {
  std::string args;  // the arguments joined by blanks
  std::string body;  // shell lines run for them
};

class RemoteDashboard : public testing::Test {
 protected:
  void SetUp() override {
    session_.emplace(std::move(*open_remote_ssh_session(key_connection(), kSshSlowQueryTimeout)));
  }
  void TearDown() override {
    test::remove_account_path("bin/tarnwick");
    test::remove_account_path("tarnwick-calls.log");
  }
  // A stand-in tool on the host that logs each call and answers by its
  // arguments; other calls print nothing and exit 64.
  void install_tool(const std::vector<ToolAnswer>& answers) {
    test::remove_account_path("tarnwick-calls.log");
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/tarnwick-calls.log\"\ncase \"$*\" in\n";
    for (const auto& answer : answers) script += "'" + answer.args + "')\n" + answer.body + "\n;;\n";
    script += "*) exit 64 ;;\nesac\n";
    write_account_file("bin/tarnwick", script, 0755);
  }
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }

  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  std::optional<SshSession> session_;
};

TEST_F(RemoteDashboard, TheGatewayProbeReadsTheHostsText) {
  struct Case {
    const char* label;
    std::string body;
    Result<RemoteGatewayStatusProbe> probe;
  };
  const Case cases[] = {
      {"a running gateway, through the terminal's CRLF line ends",
       "echo 'Tarnwick v2026.2.0 (build 7)'; echo 'Service: systemd (enabled)'; echo 'Runtime: running'; "
       "echo 'RPC probe: ok' >&2",
       RemoteGatewayStatusProbe{.version = "2026.2.0", .detail = "Gateway connected", .service_installed = true,
                                .runtime_running = true, .rpc_ok = true}},
      {"a failing exit with a text", "echo 'Service: not installed'; echo 'RPC probe: failed: refused'; exit 3",
       RemoteGatewayStatusProbe{.detail = "failed: refused"}},
      {"exit 0 without output", "exit 0", RemoteGatewayStatusProbe{}},
      {"exit 1 without output", "exit 1", fail("failed to probe remote gateway status (exit code: 1)")},
      {"killed by a signal", "kill -KILL $$", fail("failed to probe remote gateway status (exit code: unknown)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool({{"gateway status", c.body}});
    EXPECT_EQ(probe_remote_gateway_status(*session_), c.probe);
    EXPECT_EQ(calls(), "gateway status\n");
  }
}

TEST_F(RemoteDashboard, TheUsagePayloadTakesAnyDocumentAndNamesAFailingExit) {
  struct Case {
    const char* label;
    std::string body;
    std::optional<json> document;
    std::optional<std::string> note;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"a banner before the document", "echo 'welcome'; echo '{\"runtimeVersion\":\"2.0\"}'",
       json{{"runtimeVersion", "2.0"}}, std::nullopt, std::nullopt},
      {"a document and exit 1", "echo '{\"a\":1}'; exit 1", json{{"a", 1}},
       "remote tarnwick status exited with 1; parsed available payload", std::nullopt},
      {"a document and a signal", "echo '[]'; kill -KILL $$", json::array(),
       "remote tarnwick status exited with unknown; parsed available payload", std::nullopt},
      {"nothing and exit 97", "exit 97", std::nullopt, std::nullopt,
       "failed to parse remote Tarnwick status JSON: Tarnwick command returned empty output"},
      {"text without a document", "printf '\\033[31mgateway\\033[0m down\\n  try again  \\n' >&2; exit 2", std::nullopt,
       std::nullopt, "failed to parse remote Tarnwick status JSON: failed to parse JSON from Tarnwick output. gateway "
                     "down\ntry again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool({{"status --all --usage --json", c.body}});
    auto payload = load_remote_status_usage_payload(*session_);
    if (c.error) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error(), *c.error);
    } else {
      ASSERT_TRUE(payload) << payload.error();
      EXPECT_EQ(payload->status_json, *c.document);
      EXPECT_EQ(payload->note, c.note);
    }
    EXPECT_EQ(calls(), "status --all --usage --json\n");
  }
}

TEST_F(RemoteDashboard, TheOverviewReaderFallsBackToTheTextForm) {
  const std::string table = "printf '\\342\\224\\202 Version \\342\\224\\202 4.2 \\342\\224\\202\\n'";
  struct Case {
    const char* label;
    std::string json_form;
    std::optional<std::string> text_form;  // absent: the tool refuses the call
    std::optional<json> document;
    std::optional<ParsedTarnwickStatusSummary> summary;
    std::string problems;
    std::string calls;
  };
  const std::string both = "status --all --usage --json\nstatus --all\n";
  const Case cases[] = {
      {"a document", "echo '{\"a\":1}'", std::nullopt, json{{"a", 1}}, std::nullopt, "earlier",
       "status --all --usage --json\n"},
      {"a document and exit 1", "echo '{\"a\":1}'; exit 1", std::nullopt, json{{"a", 1}}, std::nullopt,
       "earlier | remote tarnwick status exited with 1; parsed available payload", "status --all --usage --json\n"},
      {"exit 0 without a document, the text form prints a table", "echo 'no json'", table, std::nullopt,
       ParsedTarnwickStatusSummary{.version = "4.2"}, "earlier", both},
      {"exit 0 without a document, the text form prints nothing", "echo 'no json'", "exit 0", std::nullopt,
       std::nullopt, "earlier | failed to parse remote tarnwick status JSON output", both},
      {"exit 0 without a document, the text form fails", "exit 0", "echo 'broken'; exit 1", std::nullopt,
       std::nullopt, "earlier | failed to parse remote tarnwick status JSON output", both},
      {"exit 2 without a document, the text form prints a table", "exit 2", table, std::nullopt,
       ParsedTarnwickStatusSummary{.version = "4.2"}, "earlier", both},
      {"exit 2 without a document, the text form fails", "echo 'no'; exit 2", "exit 5", std::nullopt, std::nullopt,
       "earlier", both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ToolAnswer> answers{{"status --all --usage --json", c.json_form}};
    if (c.text_form) answers.push_back({"status --all", *c.text_form});
    install_tool(answers);
    std::optional<std::string> problems = "earlier";
    auto snapshot = load_remote_status_snapshot(*session_, problems);
    EXPECT_EQ(snapshot.status_json, c.document);
    EXPECT_EQ(snapshot.summary, c.summary);
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(calls(), c.calls);
  }
}

ordered_json flat_request(const std::string& host) {
  const auto& sshd = test_sshd();
  return {{"host", host}, {"port", sshd.port}, {"username", " " + sshd.user + " "}, {"authMethod", "ssh"},
          {"password", nullptr}, {"sshPrivateKey", sshd.key_text}};
}

TEST_F(RemoteDashboard, SecurityAlertsOfTheHost) {
  struct Case {
    const char* label;
    std::string body;
    std::string alerts;
    std::string source_error;
  };
  const Case cases[] = {
      {"a document and exit 1",
       R"(echo '{"securityAudit":{"findings":[{"checkId":"FS.STATE.PERMS","severity":"CRITICAL"}]}}'; exit 1)",
       R"([{"id":"FS.STATE.PERMS","title":"Security finding","detail":"Please inspect the security details in )"
       R"(Tarnwick.","tone":"danger","autoFixSupported":true,"timestampMs":null}])",
       R"("remote tarnwick status exited with 1; parsed available payload")"},
      {"nothing and exit 97", "exit 97", "[]",
       R"("failed to parse remote Tarnwick status JSON: Tarnwick command returned empty output")"},
      {"a clean audit", R"(echo '{"securityAudit":{"ts":"1700000000000","findings":[]}}')", "[]", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool({{"status --all --usage --json", c.body}});
    ordered_json args{{"request", flat_request(" " + test_sshd().host + " ")}};
    auto answer = invoke("load_tarnwick_remote_dashboard_security_alerts", args.dump());
    ASSERT_EQ(answer.status, 0) << answer.out;
    auto ok = ordered_json::parse(answer.out).at("ok");
    EXPECT_EQ(ok.at("alerts").dump(), c.alerts);
    EXPECT_EQ(ok.at("sourceError").dump(), c.source_error);
    EXPECT_TRUE(ok.at("lastUpdatedMs").is_number_unsigned());
    EXPECT_EQ(calls(), "status --all --usage --json\n");
  }
}

TEST_F(RemoteDashboard, SecurityAlertRequestsThatCannotReachAHost) {
  install_tool({{"status --all --usage --json", "echo '{}'"}});
  auto six = flat_request(test_sshd().host);
  ordered_json array = ordered_json::array();
  for (const auto& [key, value] : six.items()) array.push_back(value);
  auto seven = array;
  seven.push_back("extra");
  struct Case {
    const char* label;
    ordered_json request;
    std::string out;
  };
  const Case cases[] = {
      {"a blank host", {{"host", "  "}, {"username", "u"}}, R"({"error":"remote host is required"})"},
      {"a blank user name", {{"host", "127.0.0.1"}, {"username", "\t"}}, R"({"error":"remote username is required"})"},
      {"seven array elements", seven,
       R"({"error":"invalid args `request` for command `load_tarnwick_remote_dashboard_security_alerts`: invalid )"
       R"(length 7, expected fewer elements in array"})"},
      {"no host", {{"username", "u"}, {"port", 1}},
       R"({"error":"invalid args `request` for command `load_tarnwick_remote_dashboard_security_alerts`: missing )"
       R"(field `host`"})"},
      {"a port out of range", {{"host", "h"}, {"username", "u"}, {"port", 70000}},
       R"({"error":"invalid args `request` for command `load_tarnwick_remote_dashboard_security_alerts`: invalid )"
       R"(value: integer `70000`, expected u16"})"},
      {"a text", "h",
       R"({"error":"invalid args `request` for command `load_tarnwick_remote_dashboard_security_alerts`: invalid )"
       R"(type: string \"h\", expected struct LoadRemoteTarnwickDashboardOverviewRequest"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = invoke("load_tarnwick_remote_dashboard_security_alerts", ordered_json{{"request", c.request}}.dump());
    EXPECT_EQ(answer.out, c.out + "\n");
    EXPECT_EQ(answer.status, 1);
  }
  EXPECT_EQ(calls(), "");
  auto missing = invoke("load_tarnwick_remote_dashboard_security_alerts", "{}");
  EXPECT_EQ(missing.out,
            R"({"error":"invalid args `request` for command `load_tarnwick_remote_dashboard_security_alerts`: )"
            R"(command load_tarnwick_remote_dashboard_security_alerts missing required key request"})"
            "\n");

  // The six fields in their order, an unknown key, and no port (22 first, then the fallback ports) all reach the host.
  auto no_port = six;
  no_port.erase("port");
  no_port["theme"] = "dark";
  for (const auto& request : {array, no_port}) {
    SCOPED_TRACE(request.dump());
    auto answer = invoke("load_tarnwick_remote_dashboard_security_alerts", ordered_json{{"request", request}}.dump());
    EXPECT_EQ(answer.status, 0) << answer.out;
  }
  EXPECT_EQ(calls(), "status --all --usage --json\nstatus --all --usage --json\n");
}

}  // namespace
}  // namespace studio
