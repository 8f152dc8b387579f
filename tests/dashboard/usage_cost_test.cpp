// The gateway's usage.cost figures on the local machine: the host dates, the
// command line the runtime's tool receives, and how its reply is read.

#include "dashboard/usage_cost.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"

namespace studio {
namespace {

using Calls = std::vector<std::vector<std::string>>;
using Dates = std::pair<std::string, std::string>;

// The date is spliced in as raw text, so this fits plain dates only; a date that needs JSON
// escaping has to be spelled out by hand, as the last test does. Key order matters because the
// text is compared with the argument the tool received: endDate, mode, startDate. Start and end
// are the same date, so one call covers one day.
std::string params_for(const std::string& date) {
  return R"({"endDate":")" + date + R"(","mode":"gateway","startDate":")" + date + R"("})";
}

std::vector<std::string> usage_call(const std::string& date) {
  return {"gateway", "call", "--json", "--params", params_for(date), "usage.cost"};
}

// Each key keeps its last value that is not empty after trimming. In the third row TODAY goes a,
// b, then blank, and ends as b. Both keys must end up with a value, otherwise the whole parse
// fails.
TEST(UsageCostDates, TakesTheLastNonEmptyTodayAndYesterdayLines) {
  struct Case {
    const char* label;
    std::string output;
    Result<Dates> dates;
  };
  const Case cases[] = {
      {"both lines", "TODAY=2026-01-02\nYESTERDAY=2026-01-01\n", Dates{"2026-01-02", "2026-01-01"}},
      {"CRLF, blanks and noise", "motd\r\n  TODAY= 2026-01-02 \r\nYESTERDAY=2026-01-01\r\n",
       Dates{"2026-01-02", "2026-01-01"}},
      {"a later line wins, an empty one changes nothing", "TODAY=a\nTODAY=b\nYESTERDAY=c\nYESTERDAY=\nTODAY=  \n",
       Dates{"b", "c"}},
      {"no format test", "TODAY=today\nYESTERDAY=x\n", Dates{"today", "x"}},
      {"an empty yesterday", "TODAY=2026-01-02\nYESTERDAY=\n", fail("failed to resolve host-local today/yesterday dates")},
      {"lower case keys", "today=1\nyesterday=2\n", fail("failed to resolve host-local today/yesterday dates")},
      {"nothing", "", fail("failed to resolve host-local today/yesterday dates")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Comparing whole results checks the dates and the error wording in one step.
    EXPECT_EQ(parse_today_yesterday_from_date_output(c.output), c.dates);
  }
}

// Three outcomes are kept apart: a number, a success without a total, and an error. Valid JSON
// that lacks the total is a success with nullopt; only empty output or output without JSON is an
// error.
TEST(UsageCostReply, ReadsTheTotalInsideOrOutsideTheResultEnvelope) {
  struct Case {
    const char* label;
    std::string output;
    Result<std::optional<std::uint64_t>> total;
  };
  // The log line itself opens with a bracket, so the reader cannot take the first bracket it meets
  // as the start of the JSON. There 7.5 is rounded to 8. A result key that is present wins even
  // when null, so the 5 beside it is not read.
  const Case cases[] = {
      {"inside result", R"({"result":{"totals":{"totalTokens":1200}}})", std::optional<std::uint64_t>{1200}},
      {"without the envelope, a text of digits", R"({"totals":{"totalTokens":"1200"}})",
       std::optional<std::uint64_t>{1200}},
      {"a log line first", "[gateway] connected\n{\"ok\":true,\"result\":{\"totals\":{\"totalTokens\":7.5}}}",
       std::optional<std::uint64_t>{8}},
      {"no totals", R"({"result":{"days":[]}})", std::optional<std::uint64_t>{}},
      {"a null result stands for itself", R"({"result":null,"totals":{"totalTokens":5}})",
       std::optional<std::uint64_t>{}},
      {"an array", R"([{"totals":{"totalTokens":5}}])", std::optional<std::uint64_t>{}},
      {"empty output", "", fail("Tarnwick command returned empty output")},
      {"no JSON", "gateway not running", fail("failed to parse JSON from Tarnwick output")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_usage_cost_total_tokens(c.output), c.total);
  }
}

using LocalUsageCost = test::FakeTarnwickTest;

TEST_F(LocalUsageCost, AsksTheGatewayForTodayThenYesterday) {
  const std::string today = host_date("now");
  const std::string yesterday = host_date("yesterday");
  fake_->answer("gateway call --json --params " + params_for(today) + " usage.cost",
                {.out = R"({"result":{"totals":{"totalTokens":1200}}})"});
  // This reply has totals but no totalTokens, so yesterday's count must stay unset instead of
  // becoming 0.
  fake_->answer("gateway call --json --params " + params_for(yesterday) + " usage.cost",
                {.out = R"({"totals":{"inputTokens":3}})"});
  EXPECT_EQ(load_token_stats_from_local_tarnwick_usage_cost(), (DashboardTokenCounts{1200, std::nullopt, std::nullopt}));
  // The order is part of the check: today is asked first, then yesterday, with one call each.
  EXPECT_EQ(fake_->calls(), (Calls{usage_call(today), usage_call(yesterday)}));
}

TEST_F(LocalUsageCost, TheFirstFailingDayEndsTheQuery) {
  const std::string today = host_date("now");
  fake_->answer("gateway call --json --params " + params_for(today) + " usage.cost",
                {.out = "\x1b[31mgateway closed\x1b[0m\n", .err = "retry later\n", .exit = 2});
  auto counts = load_token_stats_from_local_tarnwick_usage_cost();
  ASSERT_FALSE(counts);
  // The message joins both streams, standard output first, with the colour codes removed and the
  // outer line ends trimmed.
  EXPECT_EQ(counts.error(), "tarnwick gateway call --json --params " + params_for(today) +
                                " usage.cost failed (exit code: 2). gateway closed\nretry later");
  EXPECT_EQ(fake_->calls(), (Calls{usage_call(today)}));

  // The new fake starts with an empty call list, so the count of 1 below belongs to the second
  // query alone. A reply that cannot be parsed stops it before yesterday is asked, just as a
  // failing exit code does.
  fresh_fake().answer_default({.out = "no reply"});
  counts = load_token_stats_from_local_tarnwick_usage_cost();
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), "failed to parse JSON from Tarnwick output");
  EXPECT_EQ(fake_->calls().size(), 1u);
}

// The date is no date at all, which shows that it is passed on unchecked. Its double quotes arrive
// escaped for JSON and the apostrophe arrives as it is, all within one argument.
TEST_F(LocalUsageCost, OneDatesQuestionOneCall) {
  fake_->answer_default({.out = R"({"totals":{"totalTokens":"300"}})"});
  auto total = run_tarnwick_usage_cost_for_date("it's \"x\"");
  ASSERT_TRUE(total) << total.error();
  EXPECT_EQ(*total, 300u);
  EXPECT_EQ(fake_->calls(), (Calls{{"gateway", "call", "--json", "--params",
                                    R"({"endDate":"it's \"x\"","mode":"gateway","startDate":"it's \"x\""})",
                                    "usage.cost"}}));
}

}  // namespace
}  // namespace studio
