// The overview and service-status records: how the status document, the
// gateway probe and the text form are put together (record in, record out),
// and the local commands as a new user calls them, with the stand-in runtime
// tool first on PATH and a local HTTPS release feed.

#include "dashboard/dashboard_overview.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "core/text.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "exec/temp_secret_file.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/invoke_session.hpp"
#include "harness/test_hub.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using Calls = std::vector<std::vector<std::string>>;

// Tests the overview in two layers. The first calls the building and merging functions directly: a
// status document, probe result or text summary goes in, and chosen fields of the record's JSON
// form are compared. The second runs the local commands through studio-invoke with scripted tool
// answers and a local feed, and checks the record, the tool's calls and the feed's requests
// together. The rules of the first layer, such as which source decides the status or the version,
// explain the values expected in the second.
constexpr std::uint64_t kNow = 1'767'225'600'000;

// Every key of `expected` has that value in the record's JSON form.
void expect_fields(const LoadTarnwickDashboardOverviewResponse& response, const json& expected) {
  // Going through encode and its text checks the JSON names and types that a caller sees, not the
  // members of the struct.
  const json actual = json::parse(encode(response).dump());
  // Keys that expected leaves out are not compared, so a case lists only what it is about; at
  // throws for a listed key that the record lacks.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(actual.at(key), value) << key;
}

// Without a key the name serves as both, so only a test that gives a key can tell whether an id
// came from the key or the name.
RuntimeSkillEntry skill(const char* name, bool eligible = true, bool disabled = false, const char* key = nullptr) {
  return RuntimeSkillEntry{.name = name, .skill_key = key ? key : name, .eligible = eligible, .disabled = disabled};
}

// serviceDetail is the first text that is not blank among the gateway's error, the service's
// runtimeShort and the url, then a default that depends on reachability. Only a JSON true counts
// for reachable and installed: "true" and "yes" are no. An unreachable gateway with an installed
// service is degraded, without one stopped, and its model and channel stay N/A even when the
// document names them.
TEST(BuildDashboardOverview, FromTheStatusDocument) {
  struct Case {
    const char* label;
    std::optional<std::string> status;  // absent: no document
    // These figures fill gaps one by one: a document with only today's 500 beside 11, 22, 33 gives
    // 500, 22, 33.
    std::optional<DashboardTokenCounts> session_tokens;
    json expected;
  };
  const Case cases[] = {
      {"unreachable with an installed service and a default model",
       R"({"gateway":{"reachable":false},"gatewayService":{"installed":true},"sessions":{"defaults":{"model":"m"}},)"
       R"("channelSummary":["Telegram: ok"]})",
       std::nullopt,
       {{"serviceStatus", "degraded"}, {"serviceRunning", false}, {"serviceDetail", "Gateway unavailable"},
        {"gatewayReachable", false}, {"activeModel", "N/A"}, {"activeChannel", "N/A"}, {"runtimeVersion", "N/A"}}},
      {"reachable with an error text",
       R"({"gateway":{"reachable":true,"error":"  token mismatch ","url":"ws://x"},"runtimeVersion":" 2.0.2 "})",
       std::nullopt,
       {{"serviceStatus", "running"}, {"serviceRunning", true}, {"serviceDetail", "token mismatch"},
        {"gatewayReachable", true}, {"runtimeVersion", "2.0.2"}}},
      {"the runtime line before the address, blank texts skipped",
       R"({"gateway":{"reachable":false,"error":" ","url":"ws://127.0.0.1:18789"},)"
       R"("gatewayService":{"installed":"yes","runtimeShort":"stopped, pid 1"}})",
       std::nullopt, {{"serviceStatus", "stopped"}, {"serviceDetail", "stopped, pid 1"}}},
      {"the address when nothing else", R"({"gateway":{"reachable":"true","url":"ws://x"}})", std::nullopt,
       {{"serviceStatus", "stopped"}, {"serviceDetail", "ws://x"}, {"gatewayReachable", false}}},
      {"reachable: the model from the recent sessions, then the agents",
       R"({"gateway":{"reachable":true},"sessions":{"defaults":{"model":""},"recent":[{"model":7}]},)"
       R"("agents":{"agents":[{"model":"anthropic/claude"}]},"gateway2":1})",
       std::nullopt, {{"activeModel", "anthropic/claude"}, {"serviceDetail", "Gateway connected"}}},
      {"a latency written as text", R"({"gateway":{"reachable":true,"connectLatencyMs":"8"}})", std::nullopt,
       {{"latencyMs", 8}}},
      {"no latency, no tokens: nulls", "{}", std::nullopt,
       {{"latencyMs", nullptr}, {"tokensToday", nullptr}, {"tokensYesterday", nullptr}, {"tokensTotal", nullptr},
        {"latestRuntimeVersion", nullptr}, {"updateAvailable", false}, {"alerts", json::array()}}},
      {"the document's figures first, the session figures fill the gaps",
       R"({"usage":{"todayTokens":500}})", DashboardTokenCounts{11, 22, 33},
       {{"tokensToday", 500}, {"tokensYesterday", 22}, {"tokensTotal", 33}}},
      {"no document: the start values and the session figures", std::nullopt, DashboardTokenCounts{11, std::nullopt, 5},
       {{"serviceStatus", "stopped"}, {"serviceDetail", "Gateway unavailable"}, {"activeModel", "N/A"},
        {"activeChannel", "N/A"}, {"runtimeVersion", "N/A"}, {"latencyMs", nullptr}, {"tokensToday", 11},
        {"tokensYesterday", nullptr}, {"tokensTotal", 5}, {"gatewayReachable", false}}},
      {"the audit's findings as alerts",
       R"({"securityAudit":{"ts":1767225600000,"findings":[{"checkId":"c1","title":"T","detail":"D",)"
       R"("severity":"warn"}]}})",
       std::nullopt,
       {{"alerts",
         json::array({{{"id", "c1"}, {"title", "T"}, {"detail", "D"}, {"tone", "warning"}, {"autoFixSupported", false},
                       {"timestampMs", 1767225600000}}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<json> status;
    if (c.status) status = json::parse(*c.status);
    // A null pointer stands for no document, which is not the same as an empty one. The three
    // sample values differ so that a swap of processor, memory and disk would show.
    auto response = build_dashboard_overview_response(kNow, {7, 8, 9}, status ? &*status : nullptr, std::nullopt,
                                                      RuntimeSkillList{}, c.session_tokens);
    expect_fields(response, c.expected);
    // These hold for each case: the sample and the time pass through unchanged, and with no
    // problem handed in and a good skill list there is no sourceError, even without a document.
    expect_fields(response, {{"cpuUsage", 7}, {"ramUsage", 8}, {"diskUsage", 9}, {"lastUpdatedMs", kNow},
                             {"sourceError", nullptr}});
  }
}

TEST(BuildDashboardOverview, ReadySkillsSortedByTheirLowerCaseNames) {
  // Of the nine entries two are not ready, off because it is disabled although eligible, and
  // blocked because it is not eligible. That leaves seven installed of nine in total.
  const RuntimeSkillList skills{skill("zeta"),  skill("Zulu"),        skill("alpha", true, false, "alpha-key"),
                                skill("Beta"),  skill("beta"),        skill("off", true, true),
                                skill("blocked", false), skill("\u0130nce"), skill("ab")};
  auto response = build_dashboard_overview_response(kNow, {}, nullptr, std::nullopt, skills, std::nullopt);
  std::vector<std::string> names, ids;
  for (const auto& item : response.installed_skills) {
    names.push_back(item.name);
    ids.push_back(item.id);
  }
  // "i̇nce" lowers to "i" and a combining dot, so it sorts among the i's.
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "alpha", "Beta", "beta", "\u0130nce", "zeta", "Zulu"}));
  // alpha is second after ab and is the one skill with a key of its own, so this shows that the id
  // is taken from the key.
  EXPECT_EQ(ids[1], "alpha-key");
  EXPECT_EQ(response.skills_installed_count, 7u);
  EXPECT_EQ(response.skills_total_count, 9u);
  // An installed skill has no version or time of its own here: the version is N/A and lastActiveMs
  // is the time of the whole record.
  EXPECT_EQ(encode(response.installed_skills[0]).dump(),
            R"({"id":"ab","name":"ab","version":"N/A","permissions":["READY"],"lastActiveMs":1767225600000})");
}

// The skill list comes as a result that may hold an error. That error reaches sourceError only if
// no other problem was handed in; in either case the record is still built, with no skills and a
// total of 0.
TEST(BuildDashboardOverview, ASkillFailureIsTheProblemOnlyWhenNothingElseWentWrong) {
  const Result<RuntimeSkillList> refused = fail("skills check failed");
  auto alone = build_dashboard_overview_response(kNow, {}, nullptr, std::nullopt, refused, std::nullopt);
  EXPECT_EQ(alone.source_error, "skills check failed");
  EXPECT_TRUE(alone.installed_skills.empty());
  EXPECT_EQ(alone.skills_total_count, 0u);
  auto after = build_dashboard_overview_response(kNow, {}, nullptr, "failed to probe local gateway runtime state: x",
                                                 refused, std::nullopt);
  EXPECT_EQ(after.source_error, "failed to probe local gateway runtime state: x");
  // An empty problem text still counts as a problem: whether the optional is set decides, not what
  // it holds.
  auto empty = build_dashboard_overview_response(kNow, {}, nullptr, std::string(), refused, std::nullopt);
  EXPECT_EQ(empty.source_error, "");
}

// The label is the trimmed part before the first colon. Entries that are not text, begin with a
// dash after trimming or have nothing before the colon are passed over, so from 5, "", "  -
// header" and "  Telegram : 1 account" comes Telegram. A summary that is no array gives N/A.
TEST(PickActiveChannelLabel, TheFirstTextEntryThatNamesAChannel) {
  struct Case {
    const char* summary;
    const char* label;
  };
  const Case cases[] = {
      {R"({"channelSummary":[5,"","  - header","  Telegram : 1 account"]})", "Telegram"},
      {R"({"channelSummary":[":: x","WhatsApp"]})", "WhatsApp"},
      {R"({"channelSummary":["  Discord  "]})", "Discord"},
      {R"({"channelSummary":["-", null, {"a":1}]})", "N/A"},
      {R"({"channelSummary":"Telegram: 1"})", "N/A"},
      {R"({})", "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(pick_active_channel_label(json::parse(c.summary)), c.label);
  }
}

// The gateway counts as reachable if the probe's RPC worked, the probe saw a running runtime or
// the document says so; the status is then running. Otherwise an installed service or an earlier
// degraded gives degraded, and the rest is stopped, even if the record said running before. A
// detail is replaced only if it is blank or one of the two default texts, compared without regard
// to case or outer blanks.
TEST(MergeGatewayProbe, TheProbeDecidesWhenTheDocumentCannot) {
  struct Case {
    const char* label;
    std::string before_status, before_detail;
    std::optional<std::string> status;
    RemoteGatewayStatusProbe probe;
    json expected;
  };
  // The document names a model and a channel although its gateway is unreachable. They enter the
  // record only in the case where the probe turns reachability around.
  const char* unreachable = R"({"gateway":{"reachable":false},"sessions":{"defaults":{"model":"m1"}},)"
                            R"("channelSummary":["Slack: 2"]})";
  const Case cases[] = {
      {"the probe's RPC turns an unreachable document around", "stopped", "Gateway unavailable", unreachable,
       {.rpc_ok = true},
       {{"serviceStatus", "running"}, {"serviceRunning", true}, {"gatewayReachable", true},
        {"serviceDetail", "Gateway connected"}, {"activeModel", "m1"}, {"activeChannel", "Slack"}}},
      {"a running runtime without a document keeps N/A", "stopped", "", std::nullopt, {.runtime_running = true},
       {{"serviceStatus", "running"}, {"serviceDetail", "Gateway connected"}, {"activeModel", "N/A"},
        {"activeChannel", "N/A"}}},
      {"the default texts in capitals are replaced", "stopped", "  GATEWAY CONNECTED ", unreachable, {},
       {{"serviceStatus", "stopped"}, {"serviceDetail", "Gateway unavailable"}, {"gatewayReachable", false}}},
      {"any other detail stays", "running", "token mismatch", unreachable, {},
       {{"serviceStatus", "stopped"}, {"serviceDetail", "token mismatch"}}},
      {"degraded before stays degraded", "degraded", "Gateway unavailable", std::nullopt, {},
       {{"serviceStatus", "degraded"}}},
      {"an installed service is degraded", "stopped", "Gateway unavailable", std::nullopt, {.service_installed = true},
       {{"serviceStatus", "degraded"}, {"serviceRunning", false}}},
      {"a reachable document without the probe's word", "running", "Gateway connected",
       R"({"gateway":{"reachable":true}})", {}, {{"serviceStatus", "running"}, {"gatewayReachable", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The record starts with its default values, and only the two fields that the merge reads back
    // from an earlier step are set.
    LoadTarnwickDashboardOverviewResponse response;
    response.service_status = c.before_status;
    response.service_detail = c.before_detail;
    std::optional<json> status;
    if (c.status) status = json::parse(*c.status);
    // This merge changes the record in place, so its result depends on what earlier steps wrote
    // into status and detail.
    merge_gateway_probe_into_dashboard_response(response, status ? &*status : nullptr, c.probe);
    expect_fields(response, c.expected);
  }
}

TEST(MergeStatusTextSummary, TheGatewayRowsOfAStoppedRecord) {
  struct Case {
    const char* label;
    std::string before_status, before_version;
    ParsedTarnwickStatusSummary summary;
    json expected;
  };
  const Case cases[] = {
      {"running and healthy", "stopped", "N/A",
       {.version = "2.0.1", .gateway = "ws://x", .gateway_service = "systemd installed \u00b7 Running", .gateway_health = "ok"},
       {{"serviceStatus", "running"}, {"serviceRunning", true}, {"gatewayReachable", true}, {"serviceDetail", "ok"},
        {"runtimeVersion", "2.0.1"}}},
      {"an unreachable gateway row", "stopped", " ",
       {.version = "2.0.1", .gateway = "ws://x (Unreachable)", .gateway_service = "running"},
       {{"serviceStatus", "degraded"}, {"gatewayReachable", false}, {"serviceDetail", "ws://x (Unreachable)"},
        {"runtimeVersion", "2.0.1"}}},
      {"a health line other than ok", "stopped", "1.0",
       {.dashboard = "http://d", .gateway_service = "running", .gateway_health = "timeout"},
       {{"serviceStatus", "degraded"}, {"serviceDetail", "timeout"}, {"runtimeVersion", "1.0"}}},
      {"the dashboard row when no gateway rows", "stopped", "N/A",
       {.dashboard = "http://d", .gateway_service = "running"},
       {{"serviceStatus", "running"}, {"serviceDetail", "http://d"}, {"runtimeVersion", "N/A"}}},
      {"a service that is not running", "stopped", "N/A", {.gateway_service = "installed, not running"},
       {{"serviceStatus", "stopped"}, {"serviceDetail", "Gateway unavailable"}}},
      {"a record that is not stopped is left", "degraded", "N/A", {.gateway_service = "running", .gateway_health = "ok"},
       {{"serviceStatus", "degraded"}, {"serviceDetail", "Gateway unavailable"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The detail is not set here: the "Gateway unavailable" expected of the degraded record is the
    // start value, which shows that the merge left it alone.
    LoadTarnwickDashboardOverviewResponse response;
    response.service_status = c.before_status;
    response.runtime_version = c.before_version;
    merge_status_text_summary_into_dashboard_response(response, c.summary);
    expect_fields(response, c.expected);
  }
}

// The version is trimmed and taken unless it is blank, not a text or N/A in any case of letters. A
// latency may be a number or a text that begins with one, so "7 ms" gives 7, while -3 is refused.
TEST(MergeStatusJsonVersionAndLatency, TheDocumentsVersionUnlessNA) {
  struct Case {
    const char* status;
    const char* version;
    json latency;
  };
  const Case cases[] = {
      {R"({"runtimeVersion":" 2.0.2 ","gateway":{"connectLatencyMs":12}})", "2.0.2", 12},
      {R"({"runtimeVersion":"n/A","gateway":{"connectLatencyMs":"7 ms"}})", "2.0.1", 7},
      {R"({"runtimeVersion":"","gateway":{"connectLatencyMs":-3}})", "2.0.1", 40},
      {R"({"runtimeVersion":2})", "2.0.1", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoadTarnwickDashboardOverviewResponse response;
    // The 2.0.1 and 40 stand for values from earlier steps. Where a case expects them, the
    // document had nothing usable and the merge must not wipe them.
    response.runtime_version = "2.0.1";
    response.latency_ms = 40;
    merge_tarnwick_status_json_version_and_latency(response, json::parse(c.status));
    expect_fields(response, {{"runtimeVersion", c.version}, {"latencyMs", c.latency}});
  }
}

// The local commands through studio-invoke, the fake tool first on PATH and
// the release feed a local HTTPS server whose CA is the extra CA file.
class LocalDashboardCommands : public test::FakeTarnwickTest {
 protected:
  void SetUp() override {
    // Today and yesterday depend on the time zone, so one zone is set for the commands that ask
    // for daily usage.
    env_.set("TZ", "UTC");
    // Values inherited from the account that runs the tests could point the commands at another
    // state folder; without them the state goes under the scratch home, where a later test looks
    // for it.
    for (const char* name : {"TARNWICK_HOME", "TARNWICK_STATE_DIR", "HALDWERK_STATE_DIR", "NODE_OPTIONS"})
      env_.set(name, std::nullopt);
    env_.set("STUDIO_RELEASE_FEED_BASE", feed_.base());
    env_.set("STUDIO_EXTRA_CA_FILE", feed_.ca_file().string());
  }
  // The answer of one call, its `lastUpdatedMs` checked against the clock.
  static ordered_json ok_answer(const std::string& line, std::uint64_t before, std::uint64_t after) {
    auto answer = ordered_json::parse(line);
    // A plain expectation does not stop the function, so an error answer goes on as an empty
    // object and the time checks below fail as well.
    EXPECT_TRUE(answer.contains("ok")) << line;
    auto ok = answer.value("ok", ordered_json::object());
    // A missing time reads as 0 and fails this lower bound, so the key needs no check of its own.
    EXPECT_GE(ok.value("lastUpdatedMs", std::uint64_t{0}), before);
    EXPECT_LE(ok.value("lastUpdatedMs", std::uint64_t{0}), after);
    return ok;
  }

  // As a member it is running before SetUp, which needs its address and CA file.
  test::TestHub feed_;
};

TEST_F(LocalDashboardCommands, ServiceStatusWithoutTheRuntimeToolFailsWithTheProbesText) {
  // Only the system folders remain, which takes the fake tool off PATH.
  env_.set("PATH", "/usr/bin:/bin");
  auto run = test::invoke("load_tarnwick_dashboard_service_status", "{}");
  // An error answer also makes studio-invoke exit with 1; the answers with a record in the other
  // tests come with 0.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(json::parse(run.out),
            (json{{"error",
                   "failed to run 'tarnwick gateway status': failed to locate local tarnwick binary. The packaged app "
                   "may not inherit your shell PATH; please ensure Tarnwick is installed in a standard location such "
                   "as /opt/homebrew/bin or /usr/local/bin."}}));
  // The probe is the first step, and its failure ends the command before a release is looked up.
  EXPECT_TRUE(feed_.requests().empty());
}

TEST_F(LocalDashboardCommands, ServiceStatusFromTheProbeTheDocumentAndTheFeedAskedOnce) {
  fake_->answer("gateway status", {.out = "Service: installed (systemd)\nRuntime: stopped\nRPC probe: failed: "
                                          "connection refused\nTarnwick 2.0.1 (linux-x64)\n"});
  fake_->answer("status --all --usage --json",
                {.out = R"({"runtimeVersion":"2.0.2","gateway":{"reachable":false,"connectLatencyMs":12}})"});
  // A null tag_name sends the lookup on to name, where " V3.0 " loses its blanks and its V and
  // becomes 3.0.
  feed_.answer("200 OK", R"({"tag_name":null,"name":" V3.0 "})");

  // The service is installed but its runtime is stopped and its RPC fails, hence degraded with the
  // probe's RPC text as detail. The document's 2.0.2 wins over the probe's 2.0.1.
  const std::string expected_rest =
      R"({"serviceStatus":"degraded","serviceRunning":false,"serviceDetail":"failed: connection refused",)"
      R"("gatewayReachable":false,"runtimeVersion":"2.0.2","latestRuntimeVersion":"3.0","updateAvailable":true,)"
      R"("latencyMs":12,"sourceError":null})";
  // One session keeps one process alive for both calls, which is what lets the second use the
  // release found by the first.
  test::InvokeSession session;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    const auto before = unix_millis_now();
    const std::string line = session.call("load_tarnwick_dashboard_service_status", "{}");
    // The line was read in the statement before, so the clock taken here is later than the answer.
    auto ok = ok_answer(line, before, unix_millis_now());
    std::vector<std::string> keys;
    for (const auto& [key, value] : ok.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"serviceStatus", "serviceRunning", "serviceDetail", "gatewayReachable",
                                              "runtimeVersion", "latestRuntimeVersion", "updateAvailable",
                                              "latencyMs", "lastUpdatedMs", "sourceError"}));
    // With the time removed both calls must give the same text, the cached release included.
    ok.erase("lastUpdatedMs");
    EXPECT_EQ(ok.dump(), expected_rest);
  }
  auto requests = feed_.requests();
  // Two calls make one feed request, while the tool runs again for the probe and the document each
  // time: the release is cached, the state of the gateway is not.
  ASSERT_EQ(requests.size(), 1u);
  expect_latest_release_request(requests[0]);
  EXPECT_EQ(fake_->calls(), (Calls{{"gateway", "status"}, {"status", "--all", "--usage", "--json"},
                                   {"gateway", "status"}, {"status", "--all", "--usage", "--json"}}));

  // Without the feed's CA the certificate is refused: no version, no update.
  env_.set("STUDIO_EXTRA_CA_FILE", std::nullopt);
  // This is a new process with an empty cache, so it has to ask the feed again and meets the
  // refused certificate.
  auto untrusted = test::invoke("load_tarnwick_dashboard_service_status", "{}");
  // A failed release lookup does not fail the command.
  ASSERT_EQ(untrusted.status, 0) << untrusted.out;
  auto ok = json::parse(untrusted.out)["ok"];
  EXPECT_EQ(ok["latestRuntimeVersion"], nullptr);
  EXPECT_EQ(ok["updateAvailable"], false);
  EXPECT_EQ(ok["runtimeVersion"], "2.0.2");
}

TEST_F(LocalDashboardCommands, ServiceStatusFallsBackToTheTextForm) {
  // The probe finds no service and no running runtime, so the record is stopped when the text form
  // is merged; only then can the text form turn it to running.
  fake_->answer("gateway status", {.out = "Service: none\nTarnwick v1.9.0\n"});
  // Output that is no JSON leads to the plain status command, whose rows and health section are
  // read instead.
  fake_->answer("status --all --usage --json", {.out = "not json", .exit = 1});
  fake_->answer("status --all", {.out = "\u2502 Version \u2502 1.9.1 \u2502\n\u2502 Gateway service \u2502 systemd "
                                        "running \u2502\nGateway health:\n  ok\n"});
  auto run = test::invoke("load_tarnwick_dashboard_service_status", "{}");
  ASSERT_EQ(run.status, 0) << run.out;
  auto ok = json::parse(run.out)["ok"];
  // The probe named a version, so the text form's stays unused.
  EXPECT_EQ(ok["runtimeVersion"], "1.9.0");
  EXPECT_EQ(ok["serviceStatus"], "running");
  EXPECT_EQ(ok["serviceRunning"], true);
  EXPECT_EQ(ok["serviceDetail"], "ok");
  // The text form made up for the failed JSON run, so that run is not reported as a problem.
  EXPECT_EQ(ok["sourceError"], nullptr);
  // The feed answered nothing usable.
  EXPECT_EQ(ok["latestRuntimeVersion"], nullptr);
}

TEST_F(LocalDashboardCommands, OverviewOfARunningInstance) {
  const std::string today = host_date("now"), yesterday = host_date("yesterday");
  fake_->answer("gateway status", {.out = "RPC probe: ok\n"});
  fake_->answer("status --all --usage --json",
                {.out = R"({"runtimeVersion":"2.0.2","gateway":{"reachable":true,"connectLatencyMs":"8"},)"
                        R"("sessions":{"defaults":{"model":"openai/gpt-5"}},"channelSummary":["- header",5,)"
                        R"("Telegram: 1 account"]})"});
  // The total counts each list: three eligible, one disabled, one blocked and one with missing
  // requirements make 6, while only the three eligible are installed.
  fake_->answer("skills check --json",
                {.out = R"({"eligible":["zeta","Alpha","beta"],"disabled":["delta"],"blocked":["omega"],)"
                        R"("missingRequirements":[{"name":"gh","missing":{"bins":["gh"]}}]})"});
  // The two days answer in different shapes, with totals inside result and at the top level, and
  // both have to be read. The different figures show a swap of the days.
  fake_->answer(usage_cost_args(today), {.out = R"({"result":{"totals":{"totalTokens":11}}})"});
  fake_->answer(usage_cost_args(yesterday), {.out = R"({"totals":{"totalTokens":22}})"});
  feed_.answer("200 OK", R"({"tag_name":"v2.0.2"})");

  const auto before = unix_millis_now();
  auto run = test::invoke("load_tarnwick_dashboard_overview", "{}");
  const auto after = unix_millis_now();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto ok = ok_answer(run.out, before, after);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ok.items()) keys.push_back(key);
  // The names are collected in the order of the answer, so this fixes the order of the record's
  // keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "serviceStatus", "serviceRunning", "serviceDetail", "gatewayReachable", "activeModel",
                      "activeChannel", "runtimeVersion", "latestRuntimeVersion", "updateAvailable", "latencyMs",
                      "cpuUsage", "ramUsage", "diskUsage", "alerts", "installedSkills", "skillsInstalledCount",
                      "skillsTotalCount", "tokensToday", "tokensYesterday", "tokensTotal", "lastUpdatedMs",
                      "sourceError"}));
  for (const char* key : {"cpuUsage", "ramUsage", "diskUsage"}) EXPECT_LE(ok[key].template get<int>(), 100) << key;
  // The skills carry the time of the record, so it is kept for building the expected list before
  // the key is erased.
  const auto updated = ok["lastUpdatedMs"];
  ordered_json skills = ordered_json::array();
  for (const char* name : {"Alpha", "beta", "zeta"})
    skills.push_back(ordered_json{{"id", name}, {"name", name}, {"version", "N/A"},
                                  {"permissions", ordered_json::array({"READY"})}, {"lastActiveMs", updated}});
  for (const char* key : {"cpuUsage", "ramUsage", "diskUsage", "lastUpdatedMs"}) ok.erase(key);
  // The document's 2.0.2 equals the feed's v2.0.2 once the v is dropped, so no update is offered.
  // The latency was written as the text "8" and has to come out as a number.
  EXPECT_EQ(ok, (ordered_json{{"serviceStatus", "running"}, {"serviceRunning", true},
                              {"serviceDetail", "Gateway connected"}, {"gatewayReachable", true},
                              {"activeModel", "openai/gpt-5"}, {"activeChannel", "Telegram"},
                              {"runtimeVersion", "2.0.2"}, {"latestRuntimeVersion", "2.0.2"},
                              {"updateAvailable", false}, {"latencyMs", 8}, {"alerts", ordered_json::array()},
                              {"installedSkills", skills}, {"skillsInstalledCount", 3}, {"skillsTotalCount", 6},
                              {"tokensToday", 11}, {"tokensYesterday", 22}, {"tokensTotal", nullptr},
                              {"sourceError", nullptr}}));
  EXPECT_EQ(feed_.requests().size(), 1u);
}

TEST_F(LocalDashboardCommands, OverviewPreparesTheRuntimeWhenTheFirstSkillCheckFails) {
  // The runtime runs although the RPC line failed, and the document calls the gateway unreachable;
  // the running runtime is enough to make the status running.
  fake_->answer("gateway status", {.out = "Service: installed\nRuntime: running\nRPC probe: failed: timeout\n"});
  fake_->answer("status --all --usage --json", {.out = R"({"gateway":{"reachable":false}})"});
  // Refused the first time, answered after the runtime was prepared.
  fake_->answer("skills check --json",
                {.run = "if [[ -e \"$FAKE_TOOL_DIR/checked\" ]]; then echo '{\"eligible\":[\"weather\"]}'; "
                        "else touch \"$FAKE_TOOL_DIR/checked\"; echo 'gateway not ready' >&2; exit 1; fi\n"});
  // Every other command, among them those of the preparation and the usage queries, gets an empty
  // document with exit 0, so nothing but the first skill check can cause a problem.
  fake_->answer_default({.out = "{}"});

  auto run = test::invoke("load_tarnwick_dashboard_overview", "{}");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto ok = json::parse(run.out)["ok"];
  EXPECT_EQ(ok["skillsTotalCount"], 1);
  EXPECT_EQ(ok["installedSkills"][0]["name"], "weather");
  // The first refusal must leave no trace once the second check has worked.
  EXPECT_EQ(ok["sourceError"], nullptr) << ok["sourceError"];
  // The probe's running runtime makes the gateway reachable; its own detail
  // line is not the overview's.
  EXPECT_EQ(ok["serviceStatus"], "running");
  EXPECT_EQ(ok["serviceDetail"], "Gateway connected");
  // The preparation made the state folder and its configuration.
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".tarnwick/tarnwick.json"));
  auto calls = fake_->calls();
  // Exactly two checks: the refused one and one more after the preparation, not a loop.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"skills", "check", "--json"}), 2);
}

TEST_F(LocalDashboardCommands, OverviewCollectsItsProblemsInOrder) {
  // The probe fails without a word; the runtime preparation that follows the
  // failed skill check then finds a running gateway and stops there.
  fake_->answer("gateway status", {.run = "if [[ -e \"$FAKE_TOOL_DIR/probed\" ]]; then echo 'Runtime: running'; "
                                          "else touch \"$FAKE_TOOL_DIR/probed\"; exit 2; fi\n"});
  // Both forms of the status command fail, so there is no document and no text summary to fill the
  // record.
  fake_->answer("status --all --usage --json", {.exit = 3});
  fake_->answer("status --all", {.err = "broken", .exit = 4});
  // The default answer makes the skill check fail, which is what starts the preparation; its words
  // are looked for below to show that they were dropped.
  fake_->answer_default({.err = "no skills here", .exit = 5});
  auto run = test::invoke("load_tarnwick_dashboard_overview", "{}");
  // Even with each source failing the overview answers with a record and exit 0, unlike the
  // service status command, which fails when its probe does.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto ok = json::parse(run.out)["ok"];
  const std::string problems = ok["sourceError"].get<std::string>();
  // The probe first, then the two status runs; the skill failure is dropped.
  EXPECT_TRUE(problems.starts_with("failed to probe local gateway runtime state: failed to probe local gateway "
                                   "status (exit code: 2) | "))
      << problems;
  EXPECT_NE(problems.find("status --all --usage --json"), std::string::npos) << problems;
  EXPECT_EQ(problems.find("no skills here"), std::string::npos) << problems;
  // The later probe during the preparation saw a running gateway, but the record keeps what the
  // first probe found.
  EXPECT_EQ(ok["serviceStatus"], "stopped");
  EXPECT_EQ(ok["installedSkills"], json::array());
  EXPECT_TRUE(feed_.requests().empty()) << "no version known, no query";
}

}  // namespace
}  // namespace studio
