// The dashboard's readers on a remote host (the throwaway sshd and its test
// account with the stand-in runtime tool in ~/bin): the gateway probe, the two
// status readers, and the remote security-alerts command as the interface
// receives it.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "dashboard/security_alerts.hpp"
#include "dashboard/status_snapshot.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using test::invoke;
using test::key_connection;
using test::test_sshd;
using Calls = std::vector<std::vector<std::string>>;

// The dashboard's remote readers run here over an SSH session against a fake tool, and both the
// answer and the tool's call log are checked. A table row installs a new fake, registers answers
// under their argument string, calls the reader on the fixture's session and compares the logged
// argument lists. The security-alert tests go through invoke with a JSON request instead, so they
// also cover the decoding of arguments and the printed answer.
const std::vector<std::string> kJsonForm{"status", "--all", "--usage", "--json"};
const std::vector<std::string> kTextForm{"status", "--all"};

// Members are destroyed in reverse order: the session first, then the fake, and the account lock
// last. Keep account_ ahead of fake_, so that the lock object outlives the tool copy it stands
// for.
class RemoteDashboard : public testing::Test {
 protected:
  void SetUp() override {
    // One session serves all rows of a test's table, while the fake is replaced for each row.
    session_.emplace(std::move(*open_remote_ssh_session(key_connection(), kSshSlowQueryTimeout)));
  }
  // A fake with no cases and an empty log, for the next case of a table.
  test::RemoteFakeTarnwick& fresh_fake() { return fake_.emplace(); }

  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  // Optional so that emplace can swap it: the old fake is destroyed before the next one is built,
  // and two never share the account.
  std::optional<test::RemoteFakeTarnwick> fake_;
  std::optional<SshSession> session_;
};

TEST_F(RemoteDashboard, TheGatewayProbeReadsTheHostsText) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    Result<RemoteGatewayStatusProbe> probe;
  };
  // A failing exit is an error only if the tool printed nothing: exit 3 with two lines still gives
  // a record, exit 1 with none does not. A killed tool has no exit code, hence "unknown". In the
  // first row the RPC line comes on standard error and still sets rpc_ok, so both streams count.
  const Case cases[] = {
      {"a running gateway, through the terminal's CRLF line ends",
       {.out = "Tarnwick v2026.2.0 (build 7)\nService: systemd (enabled)\nRuntime: running\n",
        .err = "RPC probe: ok\n"},
       RemoteGatewayStatusProbe{.version = "2026.2.0", .detail = "Gateway connected", .service_installed = true,
                                .runtime_running = true, .rpc_ok = true}},
      {"a failing exit with a text", {.out = "Service: not installed\nRPC probe: failed: refused\n", .exit = 3},
       RemoteGatewayStatusProbe{.detail = "failed: refused"}},
      {"exit 0 without output", {}, RemoteGatewayStatusProbe{}},
      {"exit 1 without output", {.exit = 1}, fail("failed to probe remote gateway status (exit code: 1)")},
      {"killed by a signal", {.signal = "KILL"}, fail("failed to probe remote gateway status (exit code: unknown)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("gateway status", c.tool);
    EXPECT_EQ(probe_remote_gateway_status(*session_), c.probe);
    // The log of a new fake starts empty, so this also rules out a second try after a failure.
    EXPECT_EQ(fake_->calls(), (Calls{{"gateway", "status"}}));
  }
}

TEST_F(RemoteDashboard, TheUsagePayloadTakesAnyDocumentAndNamesAFailingExit) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    std::optional<json> document;
    std::optional<std::string> note;
    // When set, the reader must fail and the document and note are not compared. When absent, the
    // row must name a document, because the loop dereferences it.
    std::optional<std::string> error;
  };
  // A document outweighs the exit status: exit 1 or a signal only adds a note, and an empty array
  // is a document too. Without one the reader fails, and the error quotes what the tool printed,
  // with colour codes removed and each line trimmed: "  try again  " becomes "try again".
  const Case cases[] = {
      {"a banner before the document", {.out = "welcome\n{\"runtimeVersion\":\"2.0\"}\n"},
       json{{"runtimeVersion", "2.0"}}, std::nullopt, std::nullopt},
      {"a document and exit 1", {.out = "{\"a\":1}\n", .exit = 1}, json{{"a", 1}},
       "remote tarnwick status exited with 1; parsed available payload", std::nullopt},
      {"a document and a signal", {.out = "[]\n", .signal = "KILL"}, json::array(),
       "remote tarnwick status exited with unknown; parsed available payload", std::nullopt},
      {"nothing and exit 97", {.exit = 97}, std::nullopt, std::nullopt,
       "failed to parse remote Tarnwick status JSON: Tarnwick command returned empty output"},
      {"text without a document", {.err = "\x1b[31mgateway\x1b[0m down\n  try again  \n", .exit = 2}, std::nullopt,
       std::nullopt, "failed to parse remote Tarnwick status JSON: failed to parse JSON from Tarnwick output. gateway "
                     "down\ntry again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("status --all --usage --json", c.tool);
    auto payload = load_remote_status_usage_payload(*session_);
    if (c.error) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error(), *c.error);
    } else {
      // ASSERT leaves the test function, so the payload is not dereferenced after a failure; the
      // remaining rows are then skipped.
      ASSERT_TRUE(payload) << payload.error();
      EXPECT_EQ(payload->status_json, *c.document);
      EXPECT_EQ(payload->note, c.note);
    }
    EXPECT_EQ(fake_->calls(), Calls{kJsonForm});
  }
}

TEST_F(RemoteDashboard, TheOverviewReaderFallsBackToTheTextForm) {
  // One table row with its cells divided by the bar U+2502. The text form reads it as version 4.2
  // and leaves the rest of the summary at its defaults.
  const FakeAnswer table{.out = "\u2502 Version \u2502 4.2 \u2502\n"};
  struct Case {
    const char* label;
    FakeAnswer json_form;
    std::optional<FakeAnswer> text_form;  // absent: the tool refuses the call
    std::optional<json> document;
    std::optional<ParsedTarnwickStatusSummary> summary;
    std::string problems;
    Calls calls;
  };
  // The text form is asked for only when the JSON form yields no document, whatever its exit
  // status. A table from it leaves the problems as they were. If it gives none, the parse problem
  // is added after exit 0 but not after exit 2, where the text stays "earlier".
  const Case cases[] = {
      {"a document", {.out = "{\"a\":1}\n"}, std::nullopt, json{{"a", 1}}, std::nullopt, "earlier", {kJsonForm}},
      {"a document and exit 1", {.out = "{\"a\":1}\n", .exit = 1}, std::nullopt, json{{"a", 1}}, std::nullopt,
       "earlier | remote tarnwick status exited with 1; parsed available payload", {kJsonForm}},
      {"exit 0 without a document, the text form prints a table", {.out = "no json\n"}, table, std::nullopt,
       ParsedTarnwickStatusSummary{.version = "4.2"}, "earlier", {kJsonForm, kTextForm}},
      {"exit 0 without a document, the text form prints nothing", {.out = "no json\n"}, FakeAnswer{}, std::nullopt,
       std::nullopt, "earlier | failed to parse remote tarnwick status JSON output", {kJsonForm, kTextForm}},
      {"exit 0 without a document, the text form fails", {}, FakeAnswer{.out = "broken\n", .exit = 1}, std::nullopt,
       std::nullopt, "earlier | failed to parse remote tarnwick status JSON output", {kJsonForm, kTextForm}},
      {"exit 2 without a document, the text form prints a table", {.exit = 2}, table, std::nullopt,
       ParsedTarnwickStatusSummary{.version = "4.2"}, "earlier", {kJsonForm, kTextForm}},
      {"exit 2 without a document, the text form fails", {.out = "no\n", .exit = 2}, FakeAnswer{.exit = 5},
       std::nullopt, std::nullopt, "earlier", {kJsonForm, kTextForm}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("status --all --usage --json", c.json_form);
    if (c.text_form) fake_->answer("status --all", *c.text_form);
    // Starting from a filled text shows that the reader appends after " | " and does not overwrite
    // what earlier steps reported.
    std::optional<std::string> problems = "earlier";
    auto snapshot = load_remote_status_snapshot(*session_, problems);
    EXPECT_EQ(snapshot.status_json, c.document);
    EXPECT_EQ(snapshot.summary, c.summary);
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(fake_->calls(), c.calls);
  }
}

// The user name is padded with blanks, so the login works only if the command trims it. The key
// order matters as well: a later test turns these values into the positional array form.
ordered_json flat_request(const std::string& host) {
  const auto& sshd = test_sshd();
  return {{"host", host}, {"port", sshd.port}, {"username", " " + sshd.user + " "}, {"authMethod", "ssh"},
          {"password", nullptr}, {"sshPrivateKey", sshd.key_text}};
}

TEST_F(RemoteDashboard, SecurityAlertsOfTheHost) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    std::string alerts;
    // Holds JSON text, as the alerts do: a message keeps its quotes and an absent error is the
    // bare word null.
    std::string source_error;
  };
  // The first finding has only an id and a severity, so title and detail come from fallback texts,
  // CRITICAL becomes the tone "danger", and the missing audit time gives a null timestamp. A
  // status that cannot be read is still an "ok" answer, with no alerts and the reason in
  // sourceError.
  const Case cases[] = {
      {"a document and exit 1",
       {.out = R"({"securityAudit":{"findings":[{"checkId":"FS.STATE.PERMS","severity":"CRITICAL"}]}})" "\n",
        .exit = 1},
       R"([{"id":"FS.STATE.PERMS","title":"Security finding","detail":"Please inspect the security details in )"
       R"(Tarnwick.","tone":"danger","autoFixSupported":true,"timestampMs":null}])",
       R"("remote tarnwick status exited with 1; parsed available payload")"},
      {"nothing and exit 97", {.exit = 97}, "[]",
       R"("failed to parse remote Tarnwick status JSON: Tarnwick command returned empty output")"},
      {"a clean audit", {.out = R"({"securityAudit":{"ts":"1700000000000","findings":[]}})"}, "[]", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("status --all --usage --json", c.tool);
    ordered_json args{{"request", flat_request(" " + test_sshd().host + " ")}};
    auto answer = invoke("load_tarnwick_remote_dashboard_security_alerts", args.dump());
    // A refused command prints an "error" object, on which at("ok") would throw, so the status is
    // checked first.
    ASSERT_EQ(answer.status, 0) << answer.out;
    auto ok = ordered_json::parse(answer.out).at("ok");
    EXPECT_EQ(ok.at("alerts").dump(), c.alerts);
    EXPECT_EQ(ok.at("sourceError").dump(), c.source_error);
    // The table fixes no value for this time, so only its type is compared.
    EXPECT_TRUE(ok.at("lastUpdatedMs").is_number_unsigned());
    EXPECT_EQ(fake_->calls(), Calls{kJsonForm});
  }
}

TEST_F(RemoteDashboard, SecurityAlertRequestsThatCannotReachAHost) {
  // One fake serves the whole test, unlike in the tables above, so its log adds up across
  // requests. The answer is registered for the two good requests at the end.
  fresh_fake().answer("status --all --usage --json", {.out = "{}"});
  auto six = flat_request(test_sshd().host);
  ordered_json array = ordered_json::array();
  // ordered_json iterates in insertion order, so the array holds host, port, username, authMethod,
  // password and sshPrivateKey in that order.
  for (const auto& [key, value] : six.items()) array.push_back(value);
  auto seven = array;
  seven.push_back("extra");
  struct Case {
    const char* label;
    ordered_json request;
    std::string out;
  };
  // The two blank rows decode well and are refused afterwards, a lone tab counting as blank. The
  // others fail during decoding, with a message that names the argument and the command: 70000,
  // for instance, is above 65535, the largest u16.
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
  // No refused request got as far as running the tool.
  EXPECT_EQ(fake_->calls(), Calls{});
  // Without the request key the message differs from that of a missing field inside the request.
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
  // The log was empty before this loop, so two entries mean one call for each accepted form.
  EXPECT_EQ(fake_->calls(), (Calls{kJsonForm, kJsonForm}));
}

}  // namespace
}  // namespace studio
