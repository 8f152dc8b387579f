// The session-log token counter: the node program itself (which lines count,
// by which day, from which state folder, in which files) and the local run
// that reads what it prints.

#include "dashboard/session_log_counter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "core/text.hpp"
#include "exec/tool_lookup.hpp"
#include "harness/process.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Taking this from a time near noon lands near noon of the day before, well away from either
// midnight.
constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A fixed-offset zone in which it is about noon now, so that "today" and
// "yesterday" of the test and of the counter cannot differ.
std::string noon_zone() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // At 17 h UTC the offset is -5 and the zone Etc/GMT+5, where it is 12 h; at 3 h UTC it is 9 and
  // the zone Etc/GMT-9. These zones have no summer time, so a day back is exactly 24 hours.
  int offset = 12 - utc.tm_hour;  // -11 .. 12
  if (offset == 0) return "UTC";
  // Etc/GMT-5 is five hours east of UTC.
  return offset > 0 ? "Etc/GMT-" + std::to_string(offset) : "Etc/GMT+" + std::to_string(-offset);
}

// The time is plain json because the tests pass numbers, texts and null through the same place.
json assistant(json usage, json time) {
  return {{"timestamp", std::move(time)}, {"message", {{"role", "assistant"}, {"usage", std::move(usage)}}}};
}

// Each entry ends with a line feed, so text can be appended directly behind the result.
std::string lines(std::initializer_list<json> entries) {
  std::string text;
  for (const auto& entry : entries) text += entry.dump() + "\n";
  return text;
}

class SessionLogCounter : public test::FakeTarnwickTest {
 protected:
  void SetUp() override {
    env_.set("TZ", noon_zone());
    // Values from the surrounding environment could send the counter to another state folder or
    // change how node starts, so they are removed before each test.
    for (const char* name : {"TARNWICK_HOME", "TARNWICK_STATE_DIR", "HALDWERK_STATE_DIR", "NODE_OPTIONS"})
      env_.set(name, std::nullopt);
    // Read once, so that the lines of a test share the same present.
    now_ = now_ms();
  }
  // The counter's own output line.
  std::string count(const std::string& cwd = {}) {
    auto run = test::run_program({"node", "-e", std::string(session_log_counter_program())}, "", {}, cwd);
    // A non-fatal check, since the fatal ASSERT forms work only in functions returning void. After
    // a failure the output is still returned and compared by the caller.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  fs::path sessions(const fs::path& state, const std::string& agent = "main") {
    return state / "agents" / agent / "sessions";
  }
  // One counted line of `tokens` now, in <state>/agents/main/sessions/a.jsonl.
  void mark(const fs::path& state, int tokens) {
    // Writing again to the same state folder replaces the earlier mark, as the file name is fixed.
    write_file(sessions(state) / "a.jsonl", lines({assistant({{"total", tokens}}, now_)}));
  }
  std::int64_t now_ = 0;
};

TEST_F(SessionLogCounter, CountsAssistantAndUserLinesByLocalDay) {
  const auto today = now_;
  const auto yesterday = now_ - kDayMs;
  const auto old_seconds = std::to_string((now_ - 3 * kDayMs) / 1000);
  // A total wins over the parts: input 100 with totalTokens 90 counts 90. The outer usage is used
  // only when the message's own is null, not when it is the number 5. An unreadable timestamp
  // falls back to ts, and updatedAt inside the message serves as well. Yesterday is 3 + 4 + 2 from
  // the user line plus 16, so 25. Beside 1e300 the smaller amounts vanish in double precision, so
  // the overall total shows only that the huge line was counted.
  std::string log = lines({
      assistant({{"input", 100}, {"output", 20}, {"cacheRead", 5}}, today),               // 125
      assistant({{"input", 100}, {"totalTokens", 90}}, today),                            // 90
      assistant({{"input_tokens", "100"}}, today),                                        // a text: not counted
      {{"ts", today}, {"message", {{"role", "user"}, {"usage", 5}}}, {"usage", {{"input", 7}}}},  // not counted
      {{"ts", yesterday},
       {"message", {{"role", "user"}, {"usage", nullptr}}},
       {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 4}, {"prompt_tokens_details", {{"cached_tokens", 2}}}}}},
      {{"timestamp", today}, {"message", {{"role", "system"}, {"usage", {{"total", 1000}}}}}},
      {{"timestamp", today}, {"message", {{"role", "tool"}, {"usage", {{"total", 1000}}}}}},
      {{"timestamp", today}, {"message", {{"role", "Assistant"}, {"usage", {{"total", 1000}}}}}},
      {{"timestamp", today}, {"message", "assistant"}, {"usage", {{"total", 1000}}}},
      assistant({{"total", 1000}}, nullptr),                                              // no time
      assistant({{"cache_write", 1}}, 1700000000),                                        // seconds: total only
      assistant({{"cache_creation_input_tokens", 2}}, "1700000000"),                      // seconds as text
      assistant({{"outputTokens", 4}}, 1700000000000),                                    // milliseconds
      {{"timestamp", "not a date"}, {"ts", today}, {"message", {{"role", "assistant"}, {"usage", {{"total", 8}}}}}},
      {{"message", {{"role", "assistant"}, {"updatedAt", yesterday}, {"usage", {{"total", 16}}}}}},
      assistant({{"total", 32}}, old_seconds),                                            // three days back
      assistant({{"input", 0.5}, {"output", 0.25}}, today),                               // fractions stay
      assistant({{"input", 1.0e300}, {"inputTokens", 3}}, json("2001-09-09T01:46:40Z")),  // ISO text, huge
  });
  // Lines that are not JSON, empty or only blanks are passed over without stopping the count.
  log += "not json\n\n   \n";
  // A lone carriage return ends a line too. With the last line, which has no end at all, that
  // makes three entries of 64, or 192 of today's sum.
  log += assistant({{"total", 64}}, today).dump() + "\r" + assistant({{"total", 64}}, today).dump() + "\r\n";
  log += assistant({{"total", 64}}, today).dump();  // the last line without a line end
  write_file(sessions(env_.home() / ".tarnwick") / "a.jsonl", log);

  const std::string today_sum = "415.75";  // 125 + 90 + 8 + 0.75 + 3 * 64
  EXPECT_EQ(count(), R"({"today":)" + today_sum + R"(,"yesterday":25,"total":1e+300})" "\n");
}

TEST_F(SessionLogCounter, ZeroForADayWithoutLinesAndNullsWithoutAny) {
  // Nothing exists here yet, so the first count shows that a missing state folder gives nulls and
  // not an error.
  const fs::path state = env_.home() / ".tarnwick";
  EXPECT_EQ(count(), "{\"today\":null,\"yesterday\":null,\"total\":null}\n");
  write_file(sessions(state) / "a.jsonl", lines({{{"message", {{"role", "tool"}}}}}));
  EXPECT_EQ(count(), "{\"today\":null,\"yesterday\":null,\"total\":null}\n");
  // One counted line of any age turns the nulls into zeros: null means no usage was found at all,
  // 0 that there was none on that day.
  write_file(sessions(state) / "a.jsonl", lines({assistant({{"total", 5}}, now_ - 5 * kDayMs)}));
  EXPECT_EQ(count(), "{\"today\":0,\"yesterday\":0,\"total\":5}\n");
}

TEST_F(SessionLogCounter, OnlyRegularJsonlFilesOfAgentFoldersAreRead) {
  const fs::path state = env_.home() / ".tarnwick";
  const fs::path folder = sessions(state);
  // Each file holds a different power of ten, or 2 for the second agent, so a wrong total tells
  // which file was read by mistake. The expected 3 is 1 from a.jsonl and 2 from d.jsonl.
  write_file(folder / "a.jsonl", lines({assistant({{"total", 1}}, now_)}));
  write_file(folder / "b.json", lines({assistant({{"total", 10}}, now_)}));
  write_file(folder / "c.JSONL", lines({assistant({{"total", 100}}, now_)}));
  write_file(folder / "x.jsonl" / "inner.jsonl", lines({assistant({{"total", 1000}}, now_)}));
  // Following this link would count a.jsonl twice and give 4.
  fs::create_symlink("a.jsonl", folder / "link.jsonl");
  write_file(sessions(state, "second") / "d.jsonl", lines({assistant({{"total", 2}}, now_)}));
  // An agent folder that is a link, and an agent whose sessions is a file.
  write_file(env_.root() / "elsewhere" / "sessions" / "e.jsonl", lines({assistant({{"total", 10000}}, now_)}));
  fs::create_directory_symlink(env_.root() / "elsewhere", state / "agents" / "linked");
  write_file(state / "agents" / "plain" / "sessions", "not a folder");
  write_file(state / "agents" / "notes.jsonl", lines({assistant({{"total", 100000}}, now_)}));
  EXPECT_EQ(count(), "{\"today\":3,\"yesterday\":0,\"total\":3}\n");
}

TEST_F(SessionLogCounter, TheStateFolderFollowsTheVariablesThenTheUsualNames) {
  const fs::path home = env_.home();
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, int>> folders;  // below HOME, with their marks
    std::map<std::string, std::optional<std::string>> variables;
    std::string total;
  };
  // Each folder carries its own token count, so the total names the folder chosen. With
  // TARNWICK_HOME set to ~/th the usual names are looked for below th, which finds th/.fenmoor
  // with 7 and passes over .tarnwick in HOME. The value ~state is not expanded, so the existing
  // folder state below HOME is not found.
  const Case cases[] = {
      {"the primary folder", {{".tarnwick", 1}, {".haldwerk", 2}}, {}, "1"},
      {"the first fall-back that exists", {{".haldwerk", 2}, {".fenmoor", 3}, {".quillast", 4}}, {}, "2"},
      {".fenmoor before .quillast", {{".fenmoor", 3}, {".quillast", 4}}, {}, "3"},
      {".quillast alone", {{".quillast", 4}}, {}, "4"},
      {"none at all", {}, {}, "null"},
      {"TARNWICK_STATE_DIR with a tilde", {{".tarnwick", 1}, {"state", 5}}, {{"TARNWICK_STATE_DIR", " ~/state "}}, "5"},
      {"a tilde followed by a name is taken as it is", {{"state", 5}}, {{"TARNWICK_STATE_DIR", "~state"}}, "null"},
      {"HALDWERK_STATE_DIR when TARNWICK_STATE_DIR is blank", {{".tarnwick", 1}, {"h", 6}},
       {{"TARNWICK_STATE_DIR", "  "}, {"HALDWERK_STATE_DIR", (home / "h").string()}}, "6"},
      {"TARNWICK_HOME for the tilde and the usual names", {{"th/.fenmoor", 7}, {"th/s", 8}, {".tarnwick", 1}},
       {{"TARNWICK_HOME", "~/th"}}, "7"},
      {"TARNWICK_HOME under the state variable's tilde", {{"th/s", 8}},
       {{"TARNWICK_HOME", (home / "th").string()}, {"TARNWICK_STATE_DIR", "~/s"}}, "8"},
      {"a relative state folder is taken from the working folder", {{"work/rel", 9}},
       {{"TARNWICK_STATE_DIR", "rel"}}, "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The choice depends on which folders exist, so leftovers of the case before would change it.
    for (const char* name : {".tarnwick", ".haldwerk", ".fenmoor", ".quillast", "state", "h", "th", "work"})
      fs::remove_all(home / name);
    fs::create_directories(home / "work");
    for (const auto& [folder, tokens] : c.folders) mark(home / folder, tokens);
    // A variable the case doesn't name is unset, or the value of an earlier case would still steer
    // the counter.
    for (const char* name : {"TARNWICK_HOME", "TARNWICK_STATE_DIR", "HALDWERK_STATE_DIR"}) {
      auto given = c.variables.find(name);
      env_.set(name, given == c.variables.end() ? std::nullopt : given->second);
    }
    // The one mark is dated now, so today and the total are equal and yesterday is 0, unless no
    // folder was found.
    std::string expected = c.total == "null" ? "{\"today\":null,\"yesterday\":null,\"total\":null}\n"
                                             : "{\"today\":" + c.total + ",\"yesterday\":0,\"total\":" + c.total + "}\n";
    EXPECT_EQ(count((home / "work").string()), expected);
  }
}

TEST_F(SessionLogCounter, TheLocalRunReadsTheLineOrSaysWhyNot) {
  write_file(sessions(env_.home() / ".tarnwick") / "a.jsonl",
             lines({assistant({{"input", 2.5}}, now_), assistant({{"total", 1}}, now_ - kDayMs)}));
  // Fractions are rounded only after summing: today's 2.5 becomes 3, and the total 2.5 + 1 = 3.5
  // becomes 4.
  EXPECT_EQ(load_token_stats_from_local_session_logs(), (DashboardTokenCounts{3, 1, 4}));

  // A log file that cannot be read ends the counter with its error.
  write_file(env_.root() / "unreadable.js",
             "const fs = require('fs');\n"
             "const { Readable } = require('stream');\n"
             "fs.createReadStream = () => new Readable({ read() { this.destroy(new Error('EIO: disk gone')); } });\n");
  // node loads the script before the counter's program, in the same process, so the counter gets
  // the replaced createReadStream. The log written above must still be there, or no stream would
  // be opened and nothing would fail.
  env_.set("NODE_OPTIONS", "--require " + (env_.root() / "unreadable.js").string());
  auto failed = load_token_stats_from_local_session_logs();
  ASSERT_FALSE(failed);
  // Only the start is compared, because the stack trace that follows depends on the node
  // installation.
  EXPECT_TRUE(failed.error().starts_with("node script failed (exit code: 1). Error: EIO: disk gone\n    at "))
      << failed.error();

  // node itself refusing to start the program.
  env_.set("NODE_OPTIONS", "--no-such-option");
  // The wording of the refusal belongs to the installed node, so the same binary is run with a
  // trivial program to get the text to expect. Exit code 9 is node's own code for an invalid
  // argument.
  auto node = resolve_local_node_binary_path();
  ASSERT_TRUE(node) << node.error();
  auto refused = test::run_program({node->string(), "-e", "0"});
  ASSERT_EQ(refused.status, 9);
  failed = load_token_stats_from_local_session_logs();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "node script failed (exit code: 9). " + trimmed(refused.err));
}

TEST(SessionLogCounterOutput, ReadsTheFirstJsonValue) {
  struct Case {
    const char* label;
    std::string output;
    Result<DashboardTokenCounts> counts;
  };
  // Halves round up: 2.5 gives 3, 7.5 gives 8, and 0.4 gives 0. A negative count becomes absent
  // while its neighbours stay, and 1e30 is held at the largest 64-bit value. Blank output and
  // output without JSON are separate errors, so the message tells a silent command from one that
  // printed something else.
  const Case cases[] = {
      {"three numbers", R"({"today":1,"yesterday":2,"total":3})", DashboardTokenCounts{1, 2, 3}},
      {"three nulls", R"({"today":null,"yesterday":null,"total":null})", DashboardTokenCounts{}},
      {"a banner first, fractions rounded", "Welcome to the host\r\n{\"today\":2.5,\"yesterday\":0.4,\"total\":7.5}\r\n",
       DashboardTokenCounts{3, 0, 8}},
      {"a negative whole number", R"({"today":-1,"yesterday":0,"total":1e30})",
       DashboardTokenCounts{std::nullopt, 0, std::numeric_limits<std::uint64_t>::max()}},
      {"blank", " \n", fail("Tarnwick command returned empty output")},
      {"no JSON", "node: command not found", fail("failed to parse JSON from Tarnwick output")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_token_stats_from_session_log_output(c.output), c.counts);
  }
}

}  // namespace
}  // namespace studio
