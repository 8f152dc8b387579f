// The runtime's status report on the local machine: which of its two forms
// the dashboard reads, the problems it collects, and the reader of the form
// written for people.

#include "dashboard/status_snapshot.hpp"

#include <gtest/gtest.h>

#include "dashboard/dashboard_records.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using Calls = std::vector<std::vector<std::string>>;

// Table-driven checks that follow a status report from raw text to the finished snapshot. The
// readers of the box-drawn form get literal reports; then load_local_status_snapshot runs against
// a scripted fake tool, and its result is compared together with the exact calls it made. The
// expected order is the JSON form, the text form when that gives no document, and the text form
// once more when its first run fails. The last test covers append_source_error, whose " | "
// separator shows up in the problems the snapshot collects.
const std::vector<std::string> kJsonForm{"status", "--all", "--usage", "--json"};
const std::vector<std::string> kTextForm{"status", "--all"};

// A report as the tool draws it: box tables, then the health section.
const char* const kTextReport =
    "Tarnwick status\r\n"
    "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2510\r\n"
    "\u2502 Item            \u2502 Value                      \u2502\r\n"
    "\u2502 version \u2502 2026.3.1 \u2502\r\n"
    "\u2502 Dashboard       \u2502 http://127.0.0.1:18789/ \u2502 extra \u2502\r\n"
    "\u2502 Gateway service \u2502 installed \u00b7 running  \u2502\r\n"
    "\u2502 GATEWAY         \u2502 local \u00b7 reachable 12ms \u2502\r\n"
    "\u2502 Gateway         \u2502 a later row           \u2502\r\n"
    "\u2502 Channels        \u2502\r\n"
    "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2518\r\n"
    "\r\n"
    "Gateway Health:\r\n"
    "   \r\n"
    "\r\n"
    "  \u00a0ok (4 channels)\u00a0 \r\n"
    "later line\r\n";

// The report sets traps around the right rows: "Gateway service" stands before "GATEWAY" and must
// not be taken for it, letter case does not matter, and the later "Gateway" row loses to the first
// match. The third cell of the Dashboard row is ignored. The health value is the first line after
// its header that is not blank, trimmed of its no-break spaces too, so "later line" is not
// reached.
TEST(StatusTextSummary, ReadsTheFiveValuesOfTheReport) {
  struct Case {
    const char* label;
    std::string text;
    ParsedTarnwickStatusSummary summary;
  };
  // Fields a case leaves out keep their defaults, so comparing whole summaries also proves that
  // nothing else was picked up. With the lone carriage return the text stays one line, "gateway
  // health:\rok", which has text after the colon and so is no header.
  const Case cases[] = {
      {"the whole report, CRLF line ends", kTextReport,
       {.version = "2026.3.1",
        .dashboard = "http://127.0.0.1:18789/",
        .gateway = "local \u00b7 reachable 12ms",
        .gateway_service = "installed \u00b7 running",
        .gateway_health = "ok (4 channels)"}},
      {"no tables, no health", "Version 1.2\nGateway: running\n", {}},
      {"a one-cell row is skipped, a later row with the label counts",
       "\u2502 Version \u2502   \u2502\n\u2502 Version \u2502 9.9 \u2502\n", {.version = "9.9"}},
      {"only the service row: the gateway stays absent",
       "\u2502 Gateway service \u2502 not installed \u2502\n", {.gateway_service = "not installed"}},
      {"a row without a leading bar", "Gateway \u2502 remote\n", {.gateway = "remote"}},
      {"the header with text after the colon is no header", "gateway health: ok\nfine\n", {}},
      {"the header followed only by blank lines", "  GATEWAY HEALTH:  \n \n\t\n", {}},
      {"the header at the end of the text", "gateway health:", {}},
      {"a lone carriage return does not split lines", "gateway health:\rok\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_tarnwick_status_text_summary(c.text), c.summary);
  }
}

TEST(StatusTextSummary, TheTableReaderMatchesWholeFirstCells) {
  const std::string text =
      "\u2502 Gateway service \u2502 systemd \u2502\n"
      "\u2502 Gateway   x \u2502 spaced \u2502\n"
      "| Gateway | ascii bars |\n";
  EXPECT_EQ(extract_status_table_value(text, "Gateway service"), "systemd");
  EXPECT_EQ(extract_status_table_value(text, "gateway SERVICE"), "systemd");
  // None of the three rows qualifies: the first two have longer first cells, and the third is
  // drawn with ASCII bars, which do not separate cells.
  EXPECT_EQ(extract_status_table_value(text, "Gateway"), std::nullopt);
  EXPECT_EQ(extract_status_table_value(text, "Gateway   x"), "spaced");
  // The text before a row's leading bar is empty, and an empty label must not match it.
  EXPECT_EQ(extract_status_table_value(text, ""), std::nullopt);
}

using LocalStatusSnapshotTest = test::FakeTarnwickTest;

// The text form that fails the first time it is asked and works the second.
const char* const kTextFormWorksSecondTime =
    "n=$(cat \"$FAKE_TARNWICK_DIR/text-runs\" 2>/dev/null || echo 0); echo $((n + 1)) > "
    "\"$FAKE_TARNWICK_DIR/text-runs\"\n"
    "if [ \"$n\" = 0 ]; then echo 'gateway: closed' >&2; exit 3; fi\n"
    "printf '\\342\\224\\202 Version \\342\\224\\202 7.0 \\342\\224\\202\\n'\n";

// A problem of the JSON form is kept only if the first text run fails as well; a text form that
// works at once leaves the snapshot without any problem. When the text form fails it is asked
// again, for the summary alone: a second failure is not added to the problem.
TEST_F(LocalStatusSnapshotTest, TheFormsAreAskedInTurnAndTheirProblemsCollected) {
  struct Case {
    const char* label;
    FakeAnswer json_form;
    FakeAnswer text_form;
    std::optional<json> status_json;
    std::optional<ParsedTarnwickStatusSummary> summary;
    std::optional<std::string> problem;
    Calls calls;
  };
  // In "both fail", stderr "boom" and, where stderr is empty, stdout "down" are trimmed and follow
  // the exit code. A killed run has no code and reads "unknown". Output "{}" with exit 1 counts as
  // a failure although it would parse. Blank output and output without JSON get different texts. A
  // text form that works but has no known row gives an empty summary, not an absent one.
  const Case cases[] = {
      {"a log line before the document", {.out = "\x1b[2mrefreshing\x1b[0m\n{\"runtimeVersion\":\"1.0\"} trailing\n"},
       {}, json{{"runtimeVersion", "1.0"}}, std::nullopt, std::nullopt, {kJsonForm}},
      {"the JSON form fails, the text form works", {.out = "{}", .exit = 1},
       {.out = "\u2502 Version \u2502 3.1 \u2502\n"}, std::nullopt, ParsedTarnwickStatusSummary{.version = "3.1"},
       std::nullopt, {kJsonForm, kTextForm}},
      {"the JSON form prints nothing", {}, {.out = "nothing to report\n"}, std::nullopt,
       ParsedTarnwickStatusSummary{}, std::nullopt, {kJsonForm, kTextForm}},
      {"both fail", {.err = "boom\n", .exit = 1}, {.out = "down\n", .exit = 2}, std::nullopt, std::nullopt,
       "tarnwick status --all --usage --json failed (exit code: 1). boom | tarnwick status --all failed (exit code: "
       "2). down",
       {kJsonForm, kTextForm, kTextForm}},
      {"no JSON and a killed text form", {.out = "starting up\n"}, {.signal = "KILL"}, std::nullopt, std::nullopt,
       "failed to parse local Tarnwick status JSON: failed to parse JSON from Tarnwick output | tarnwick status --all "
       "failed (exit code: unknown)",
       {kJsonForm, kTextForm, kTextForm}},
      {"the text form works when asked again", {.out = "  \n"}, {.run = kTextFormWorksSecondTime}, std::nullopt,
       ParsedTarnwickStatusSummary{.version = "7.0"},
       "failed to parse local Tarnwick status JSON: Tarnwick command returned empty output | tarnwick status --all "
       "failed (exit code: 3). gateway: closed",
       {kJsonForm, kTextForm, kTextForm}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs its own fake, or the calls recorded for the case before would appear in the
    // comparison below.
    fresh_fake();
    fake_->answer("status --all --usage --json", c.json_form);
    fake_->answer("status --all", c.text_form);
    auto snapshot = load_local_status_snapshot();
    EXPECT_EQ(snapshot.status_json, c.status_json);
    EXPECT_EQ(snapshot.summary, c.summary);
    EXPECT_EQ(snapshot.problem, c.problem);
    // The number of calls matters as well as their order: two text runs are expected exactly where
    // the first one fails.
    EXPECT_EQ(fake_->calls(), c.calls);
  }
}

TEST_F(LocalStatusSnapshotTest, WithoutTheToolEveryRunSaysSo) {
  fs::remove(fake_->tool());
  const std::string missing =
      "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
      "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.";
  auto snapshot = load_local_status_snapshot();
  EXPECT_FALSE(snapshot.status_json);
  EXPECT_FALSE(snapshot.summary);
  // The text appears twice, once for the JSON form and once for the first text run; the repeated
  // text run adds no third copy.
  EXPECT_EQ(snapshot.problem, missing + " | " + missing);
}

TEST(AppendSourceError, JoinsProblemsInTheOrderTheyArose) {
  struct Case {
    const char* label;
    std::optional<std::string> collected;
    std::string message;
    std::optional<std::string> after;
  };
  // Only an absent or empty collected text is replaced by the message; anything else gets " | "
  // and the message, untrimmed. So " " and "second" become "  | second", with two blanks before
  // the bar. An empty message on nothing collected leaves a present but empty text.
  const Case cases[] = {
      {"nothing collected", std::nullopt, "first", "first"},
      {"nothing collected, empty message", std::nullopt, "", ""},
      {"one collected", "first", "second", "first | second"},
      {"an empty collected text takes no separator", "", "second", "second"},
      {"a blank collected text is not empty", " ", "second", "  | second"},
      {"an empty message is appended as it is", "first", "", "first | "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The function changes its argument in place and the case is const, so it works on a copy.
    auto collected = c.collected;
    append_source_error(collected, c.message);
    EXPECT_EQ(collected, c.after);
  }
}

}  // namespace
}  // namespace studio
