// Token statistics of the local instance: the readers of the status report's
// usage block and recent sessions, and the command as the interface receives
// it, with the order of its sources and the problems it reports.

#include "dashboard/token_stats.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "config/config_test_support.hpp"
#include "core/text.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "exec/temp_secret_file.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::write_file;
using Calls = std::vector<std::vector<std::string>>;

// Checks the local token figures from the parsing of a status document up to the command's full
// answer. The reader tests feed JSON literals to the usage and session readers, which fill today,
// yesterday and total separately and leave unknown ones absent. The fixture tests then combine the
// fake tool with session logs in a scratch home and show the order of sources: usage block, recent
// sessions, logs, and the gateway only when no figure is known. Days are UTC throughout, so tests
// that depend on the clock keep away from midnight.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Dividing a time in milliseconds by this gives its UTC day number, and the remainder is the time
// of that day.
constexpr std::uint64_t kDayMs = 86'400'000;

TEST(StatusTokenReaders, UsageBlockWindowsProvidersAndSessions) {
  // Day 20454 is 2026-01-01 (UTC).
  struct Case {
    const char* label;
    const char* status;
    // Absent and zero are different here: {} means that no figure was found, and only such a gap
    // may be filled by a later source.
    DashboardTokenCounts usage;
    // In the first session case the report's day is 20454. Session s1 (40) and k2 (60) lie on day
    // 20453 and make yesterday's 100; the second s1 entry is older and smaller and is dropped.
    // Session t is dated a day ahead and counts for neither day. A blank sessionId falls back to
    // `key`, so k3 gives today's 1. Entries of the wrong type are passed over.
    DashboardTokenCounts sessions;
  };
  // A window adds up whichever parts it has: 1 + 2 + 4 = 7 for yesterday. A ready total beats the
  // parts, so totalTokens 8 wins over promptTokens 100, and `tokens` 12 beats totalTokens 1.
  // Providers are added per figure, 4 + 3 = 7 for today, but only where the block has none: with
  // tokensToday 1 their 100 and 50 are ignored, while 8 + 2 = 10 becomes the total. Sums stop at
  // kMax instead of wrapping round to a small number.
  const Case cases[] = {
      {"fixed pointers, the first present wins",
       R"({"usage":{"tokensToday":"5","todayTokens":null,"summary":{"yesterday":6,"total":70},"tokens":{"all":9}}})",
       {5, 6, 70}, {}},
      {"prompt and completion of today", R"({"usage":{"today":{"promptTokens":10,"completionTokens":5}}})",
       {15, {}, {}}, {}},
      {"only the prompt of today: the window sums what is there", R"({"usage":{"today":{"promptTokens":10}}})",
       {10, {}, {}}, {}},
      {"the window parts", R"({"usage":{"yesterday":{"inputTokens":1,"outputTokens":2,"completionTokens":4}}})",
       {{}, 7, {}}, {}},
      {"the window as a number, then its tokens, then its totalTokens",
       R"({"usage":{"today":3,"yesterday":{"totalTokens":8,"promptTokens":100},"total":{"tokens":12,"totalTokens":1}}})",
       {3, 8, 12}, {}},
      {"no usage block: the windows of the whole document", R"({"today":42,"lifetime":{"outputTokens":1}})",
       {42, {}, 1}, {}},
      {"a lifetime window when total finds nothing", R"({"usage":{"total":{},"lifetime":{"tokens":9000}}})",
       {{}, {}, 9000}, {}},
      {"providers as an object, summed per figure",
       R"({"usage":{"providers":{"b":{"todayTokens":4,"totals":{"tokens":1}},"a":{"todayTokens":3,"yesterday":{"inputTokens":2}},"c":"x"}}})",
       {7, 2, 1}, {}},
      {"providers fill only what the block lacks",
       R"({"usage":{"tokensToday":1,"providers":[{"todayTokens":100,"previousWindow":{"tokens":5},"lifetime":8},{"currentWindow":{"tokens":50},"tokens":{"total":2}}]}})",
       {1, 5, 10}, {}},
      {"providers that are neither list nor object", R"({"usage":{"providers":7}})", {}, {}},
      {"sums stop at the largest count",
       R"({"usage":{"today":{"promptTokens":18446744073709551615,"completionTokens":5},"providers":[{"totalTokens":18446744073709551615},{"totalTokens":5}]}})",
       {kMax, {}, kMax}, {}},
      {"sessions by the report's UTC day",
       R"({"usage":{"updatedAt":1767225600000},"sessions":{"recent":[{"sessionId":"s1","totalTokens":40,"updatedAt":1767139200000},{"sessionId":"t","totalTokens":5,"ts":1767312000000}],"byAgent":[{"recent":[{"key":"k2","totalTokens":"60","createdAt":1767200000000},{"sessionId":"s1","totalTokens":10,"updatedAt":1767100000000},{"sessionId":" ","key":" k3 ","totalTokens":1,"updatedAt":1767225600001}]},{"recent":"none"},[]]}})",
       {}, {1, 100, {}}},
      {"the audit's time when the usage has none",
       R"({"securityAudit":{"ts":1767225600000},"sessions":{"recent":[{"sessionId":"a","totalTokens":2,"updatedAt":1767225600000},{"totalTokens":3,"updatedAt":1767225600000},{"sessionId":"b","updatedAt":1767225600000},{"sessionId":"c","totalTokens":4}]}})",
       {}, {2, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto status = json::parse(c.status);
    // Both readers see each document, so a case also shows that one reader does not pick up what
    // belongs to the other.
    EXPECT_EQ(extract_token_stats_from_status_usage(status), c.usage);
    // In the case dated by the audit only session a counts: the others lack an id, a token count
    // or a time, and each of these is required.
    EXPECT_EQ(extract_token_stats_from_status_sessions(status), c.sessions);
  }
}

TEST(StatusTokenReaders, ALaterOrLargerReportOfASessionReplacesTheKeptOne) {
  // Day 1 starts at 86,400,000: all three reports fall on "today" of a report at 100,000,000.
  struct Case {
    const char* label;
    const char* first;
    const char* second;
    std::uint64_t today;
  };
  // An entry replaces the kept one if it is later or larger, and it is replaced as a whole. In the
  // second case 50 beats 40 but brings its time of 1000 along, which is day 0, so today is left
  // with nothing. The kept count is one session's running figure; adding 40 and 50 would count it
  // twice.
  const Case cases[] = {
      {"later time", R"({"sessionId":"s","updatedAt":86401000,"totalTokens":50})",
       R"({"sessionId":"s","updatedAt":86402000,"totalTokens":40})", 40},
      {"larger count, time included", R"({"sessionId":"s","updatedAt":86402000,"totalTokens":40})",
       R"({"sessionId":"s","updatedAt":1000,"totalTokens":50})", 0},
      {"neither", R"({"sessionId":"s","updatedAt":86402000,"totalTokens":50})",
       R"({"sessionId":"s","updatedAt":86401000,"totalTokens":40})", 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The order of the two entries is part of each case, since the second is judged against the
    // one already kept.
    auto status = json::parse(std::string(R"({"usage":{"updatedAt":100000000},"sessions":{"recent":[)") + c.first +
                              "," + c.second + "]}}");
    auto counts = extract_token_stats_from_status_sessions(status);
    // An absent figure is read as 0, which is how the second case says that nothing fell on today.
    EXPECT_EQ(counts.today.value_or(0), c.today);
    // Recent sessions cover only part of the history, so the reader leaves the total absent.
    EXPECT_FALSE(counts.total);
  }
  // The second case's kept report lies on day 0, which is "yesterday" of day 1.
  auto status = json::parse(
      R"({"usage":{"updatedAt":100000000},"sessions":{"recent":[{"sessionId":"s","updatedAt":86402000,"totalTokens":40},{"sessionId":"s","updatedAt":1000,"totalTokens":50}]}})");
  EXPECT_EQ(extract_token_stats_from_status_sessions(status), (DashboardTokenCounts{{}, 50, {}}));
}

TEST(StatusTokenReaders, WithoutATimeTheSessionsAreDatedByTheClock) {
  const std::uint64_t now = unix_millis_now();
  // The reader takes the clock itself, a little later than `now`. If midnight passed in between,
  // session a would become yesterday's and b would drop out.
  if (now % kDayMs > kDayMs - 60'000) GTEST_SKIP() << "within a minute of midnight UTC";
  auto status = json{{"sessions", {{"recent", {{{"sessionId", "a"}, {"totalTokens", 3}, {"ts", now}},
                                              {{"sessionId", "b"}, {"totalTokens", 4}, {"ts", now - kDayMs}}}}}}};
  EXPECT_EQ(extract_token_stats_from_status_sessions(status), (DashboardTokenCounts{3, 4, {}}));
}

TEST(StatusTokenReaders, WindowTotals) {
  const json value = json::parse(
      R"({"today":{"completionTokens":2,"outputTokens":"3"},"total":"12","lifetime":{"tokens":-1,"totalTokens":6},"yesterday":[]})");
  // 2 and the text "3" are added: numbers written as text count here.
  EXPECT_EQ(extract_window_token_total(value, "today"), 5u);
  EXPECT_EQ(extract_window_token_total(value, "total"), 12u);
  // A negative `tokens` is no count, so the reader goes on to totalTokens.
  EXPECT_EQ(extract_window_token_total(value, "lifetime"), 6u);
  EXPECT_EQ(extract_window_token_total(value, "yesterday"), std::nullopt);
  // A value that is no object has no windows and must give nothing instead of throwing.
  EXPECT_EQ(extract_window_token_total(json(5), "today"), std::nullopt);
}

// The session log of the first example: only the lines of now, of a day and
// a second ago and of three days ago count (15, 32, 40).
std::string example_log(std::uint64_t now) {
  // Renders milliseconds as an ISO time in UTC, the first of the time formats the log lines use.
  auto iso = [](std::uint64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Adding 1000 and cutting the first digit keeps the leading zeros: 7 becomes 1007 and then
    // "007".
    return std::string(text) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
  };
  // The first three lines use different clocks and places: an ISO text (10 + 5), a number in
  // milliseconds with the usage beside the message (30 + 2), and `ts` as a text in seconds, where
  // totalTokens 40 makes the input of 999 irrelevant. The fourth is left out for its role, the
  // fifth because its count is a text, unlike in the status report, where such texts are read.
  json lines[] = {
      {{"timestamp", iso(now)}, {"message", {{"role", "assistant"}, {"usage", {{"input", 10}, {"output", 5}}}}}},
      {{"timestamp", now - kDayMs - 1000},
       {"message", {{"role", "user"}, {"usage", nullptr}}},
       {"usage", {{"input", 30}, {"cacheWrite", 2}}}},
      {{"ts", std::to_string((now - 3 * kDayMs) / 1000)},
       {"message", {{"role", "assistant"}, {"usage", {{"totalTokens", 40}, {"input", 999}}}}}},
      {{"timestamp", iso(now)}, {"message", {{"role", "tool"}, {"usage", {{"input", 1000}}}}}},
      {{"timestamp", iso(now)}, {"message", {{"role", "assistant"}, {"usage", {{"input", "7"}}}}}},
  };
  std::string text;
  // dump() writes each record without line breaks, which a format of one record per line depends
  // on.
  for (const auto& line : lines) text += line.dump() + "\n";
  // A line that does not parse must be passed over without ending the count or causing a problem.
  return text + "this line is not JSON\n";
}

class LocalTokenStats : public test::FakeTarnwickTest {
 protected:
  // With TZ at UTC the local day is the UTC day that the tests compute from kDayMs. node reads
  // NODE_OPTIONS when it starts, so an inherited value could alter or stop the log script; one
  // test below sets it on purpose.
  void SetUp() override {
    env_.set("TZ", "UTC");
    for (const char* name : {"TARNWICK_HOME", "TARNWICK_STATE_DIR", "HALDWERK_STATE_DIR", "NODE_OPTIONS"})
      env_.set(name, std::nullopt);
  }
  void write_logs() {
    const std::uint64_t now = unix_millis_now();
    // The day-and-a-second line must fall on yesterday, and the logs' today on the answer's.
    if (now % kDayMs < 60'000 || now % kDayMs > kDayMs - 60'000) GTEST_SKIP() << "within a minute of midnight UTC";
    const fs::path sessions = env_.home() / ".tarnwick/agents/main/sessions";
    write_file(sessions / "a.jsonl", example_log(now));
    // The link leads to the same records and must not be counted again, or today would be 30
    // instead of 15.
    fs::create_symlink("a.jsonl", sessions / "link.jsonl");
    // Same content under another extension: only .jsonl files are logs, so this copy must not add
    // to the sums.
    fs::copy_file(sessions / "a.jsonl", sessions / "b.json");
  }
  // The answer's `ok` record; its keys and `lastUpdatedMs` checked on the way.
  ordered_json answer() {
    // The clock is read on both sides of the call, so the reported time can be checked without
    // knowing it exactly.
    const auto before = unix_millis_now();
    auto run = invoke("load_tarnwick_dashboard_token_stats", "{}");
    const auto after = unix_millis_now();
    EXPECT_EQ(run.status, 0) << run.out;
    auto ok = ordered_json::parse(run.out).at("ok");
    std::vector<std::string> keys;
    for (const auto& [key, value] : ok.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"tokensToday", "tokensYesterday", "tokensTotal", "lastUpdatedMs",
                                              "sourceError"}));
    EXPECT_GE(ok.at("lastUpdatedMs").get<std::uint64_t>(), before);
    EXPECT_LE(ok.at("lastUpdatedMs").get<std::uint64_t>(), after);
    ok.erase("lastUpdatedMs");
    return ok;
  }
  // The method is the last argument of a gateway call, so looking there finds the query whatever
  // its dates.
  bool asked_usage_cost() const {
    for (const auto& call : fake_->calls())
      if (call.back() == "usage.cost") return true;
    return false;
  }
};

TEST_F(LocalTokenStats, TheSessionLogsAloneGiveAllThree) {
  write_logs();
  // A valid report without figures leaves all three open and is no problem, which is why
  // sourceError stays null.
  fake_->answer("status --all --usage --json", {.out = "{}"});
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  // Today is 15, yesterday 32, and the total 15 + 32 + 40 = 87 also takes in the line from three
  // days ago.
  EXPECT_EQ(answer().dump(), R"({"tokensToday":15,"tokensYesterday":32,"tokensTotal":87,"sourceError":null})");
  // The gateway's state is asked for even though the logs already gave the figures.
  EXPECT_EQ(fake_->calls(), (Calls{{"status", "--all", "--usage", "--json"}, {"gateway", "status"}}));
}

TEST_F(LocalTokenStats, TheStatusReportComesBeforeTheLogs) {
  write_logs();
  fake_->answer("status --all --usage --json",
                {.out = R"({"usage":{"todayTokens":"500","updatedAt":1767225600000,"total":{"inputTokens":1000,)"
                        R"("outputTokens":234}},"sessions":{"recent":[{"sessionId":"s1","totalTokens":40,)"
                        R"("updatedAt":1767139200000}],"byAgent":[{"recent":[{"key":"k2","totalTokens":"60",)"
                        R"("createdAt":1767200000000},{"sessionId":"s1","totalTokens":10,"updatedAt":1767100000000}]}]}})"});
  fake_->answer("gateway status", {.out = "RPC probe: ok\n"});
  // The logs hold 15, 32 and 87, and all three lose. 500 comes from the usage block, 100 from the
  // sessions (40 + 60 on the day before updatedAt), and 1234 is 1000 + 234 from the total window.
  EXPECT_EQ(answer().dump(), R"({"tokensToday":500,"tokensYesterday":100,"tokensTotal":1234,"sourceError":null})");
  // The probe is OK, so it is the known figures alone that keep usage.cost from being asked.
  EXPECT_FALSE(asked_usage_cost());
}

TEST_F(LocalTokenStats, TheGatewaysFiguresWhenNothingElseKnowsAny) {
  const std::string today = host_date("now"), yesterday = host_date("yesterday");
  struct Case {
    const char* label;
    std::string gateway_status;
    std::string out;
    bool asked;
    Calls usage_calls;  // checked when given
    // Has a default and stands last, so only the case that needs a figure in the report has to
    // give it.
    std::string status = "{}";
  };
  // Either sign of life is enough to ask the gateway: an OK probe or a running runtime. The last
  // case knows only today's 3, and still the gateway is not asked, so the other two figures stay
  // null.
  const Case cases[] = {
      {"an OK probe", "RPC probe: ok\n",
       R"({"tokensToday":1200,"tokensYesterday":300,"tokensTotal":null,"sourceError":null})", true,
       {{"gateway", "call", "--json", "--params",
         R"({"endDate":")" + today + R"(","mode":"gateway","startDate":")" + today + R"("})", "usage.cost"},
        {"gateway", "call", "--json", "--params",
         R"({"endDate":")" + yesterday + R"(","mode":"gateway","startDate":")" + yesterday + R"("})", "usage.cost"}}},
      {"a running runtime", "Runtime: running\n",
       R"({"tokensToday":1200,"tokensYesterday":300,"tokensTotal":null,"sourceError":null})", true, {}},
      {"a stopped gateway is not asked", "Runtime: stopped\nRPC probe: failed\n",
       R"({"tokensToday":null,"tokensYesterday":null,"tokensTotal":null,"sourceError":null})", false, {}},
      {"one figure known is enough not to ask", "RPC probe: ok\n",
       R"({"tokensToday":3,"tokensYesterday":null,"tokensTotal":null,"sourceError":null})", false, {},
       R"({"usage":{"todayTokens":3}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake();
    fake_->answer("status --all --usage --json", {.out = c.status});
    fake_->answer("gateway status", {.out = c.gateway_status});
    fake_->answer(usage_cost_args(today), {.out = R"({"result":{"totals":{"totalTokens":1200}}})"});
    // Yesterday's reply has no `result` around its totals and gives the number as a text; both
    // forms must be read.
    fake_->answer(usage_cost_args(yesterday), {.out = R"({"totals":{"totalTokens":"300"}})"});
    EXPECT_EQ(answer().dump(), c.out);
    EXPECT_EQ(asked_usage_cost(), c.asked);
    if (!c.usage_calls.empty()) {
      auto calls = fake_->calls();
      // Must hold before the indexing below. The four calls are the status report, the gateway's
      // state, and one query for each day.
      ASSERT_EQ(calls.size(), 4u);
      EXPECT_EQ((Calls{calls[2], calls[3]}), c.usage_calls);
    }
  }
}

TEST_F(LocalTokenStats, EachFailingSourceAddsItsProblem) {
  const std::string today = host_date("now");
  fake_->answer("status --all --usage --json", {.err = "boom\n", .exit = 1});
  fake_->answer("status --all", {.out = "down\n", .exit = 2});
  // The gateway has to look alive, or its query would be left out and the last problem would not
  // arise.
  fake_->answer("gateway status", {.out = "RPC probe: ok\n"});
  fake_->answer(usage_cost_args(today), {.out = "gateway closed\n", .exit = 3});
  // node refuses an unknown option before it runs any script, which makes the log source fail
  // without touching a log.
  env_.set("NODE_OPTIONS", "--no-such-option");
  auto node = resolve_local_node_binary_path();
  ASSERT_TRUE(node) << node.error();
  // Runs the same node binary under the same NODE_OPTIONS to learn its refusal text, which depends
  // on the installed node and so cannot be a literal.
  auto refused = test::run_program({node->string(), "-e", "0"});
  auto ok = answer();
  EXPECT_EQ(ok.at("tokensToday"), nullptr);
  EXPECT_EQ(ok.at("tokensYesterday"), nullptr);
  EXPECT_EQ(ok.at("tokensTotal"), nullptr);
  // Problems stand in the order in which the sources were tried. The text form is listed once, and
  // only today's query is named, with the tool's name put in front of its arguments.
  EXPECT_EQ(ok.at("sourceError"),
            "tarnwick status --all --usage --json failed (exit code: 1). boom | tarnwick status --all failed (exit "
            "code: 2). down | failed to summarize Tarnwick session logs: node script failed (exit code: 9). " +
                trimmed(refused.err) + " | failed to query Tarnwick usage.cost summary: " + usage_cost_args(today).insert(0, "tarnwick ") +
                " failed (exit code: 3). gateway closed");
}

TEST_F(LocalTokenStats, ATextFormReportKnowsNoTokens) {
  write_logs();
  fake_->answer("status --all --usage --json", {.out = "starting\n"});
  fake_->answer("status --all", {.out = "\u2502 Version \u2502 1.0 \u2502\n"});
  // A state query that fails just means that the gateway is not asked; it adds no problem of its
  // own.
  fake_->answer("gateway status", {.exit = 1});
  // The text form worked, so the unreadable JSON output is no longer reported. It carries no token
  // counts, which leaves all three figures to the logs.
  EXPECT_EQ(answer().dump(), R"({"tokensToday":15,"tokensYesterday":32,"tokensTotal":87,"sourceError":null})");
}

}  // namespace
}  // namespace studio
