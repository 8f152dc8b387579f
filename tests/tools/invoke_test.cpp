// studio-invoke as a reviewer uses it: one compact JSON line per answer on
// standard output, the exit status telling success, nothing else on stdout.

#include <gtest/gtest.h>

#include <algorithm>

#include "harness/process.hpp"
#include "shell/command_table.hpp"

namespace studio {
namespace {

using test::lines_of;
using test::run_program;

// Runs the built studio-invoke as a separate process and compares its output, error text and exit
// status with exact expectations. Each test goes through `invoke`, which puts the program path in
// front of the arguments and feeds `input` to standard input. Single calls pass the command and
// its JSON as arguments, while session tests pass `--session` and send one JSON object a line.
// Several tests send the same mistake through both forms, because the two parse their arguments in
// separate code.
test::ProcessResult invoke(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), STUDIO_INVOKE_PATH);
  return run_program(args, input);
}

TEST(StudioInvoke, ListsTheCommandNames) {
  auto listed = invoke({"--list"});
  EXPECT_EQ(listed.status, 0);
  auto names = lines_of(listed.out);
  std::vector<std::string> table;
  for (const auto& def : command_table()) table.emplace_back(def.name);
  // Both sides are sorted, so the test holds the set of names and not their order.
  std::sort(names.begin(), names.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(names, table);
  // A fixed count makes adding or removing a command a deliberate change here as well; comparing
  // with the table alone would pass either way.
  EXPECT_EQ(names.size(), 61u);
}

// An unknown name, a missing `request`, a missing `name` and a success: the first three exit with
// 1 and still answer on standard output. Names match by case, so `Start_install` is not found
// while `start_install` is.
TEST(StudioInvoke, OneCallAnswersOneLineAndItsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
    int status;
  };
  const Case cases[] = {
      {{"Start_install", "{}"}, R"({"error":"Command Start_install not found"})", 1},
      {{"start_install", "{}"},
       R"({"error":"invalid args `request` for command `start_install`: command start_install missing required key request"})",
       1},
      {{"greet"}, R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})", 1},
      {{"greet", R"({"name":"Ada"})"},
       R"({"ok":"Hello, Ada! Tarnwick Studio is ready to look after your wicks."})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto result = invoke(c.args);
    EXPECT_EQ(result.out, c.line + "\n");
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(StudioInvoke, UsageMistakesGoToStandardError) {
  // No command at all, an unknown option before the name, and three positional arguments where two
  // are the limit.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--bogus", "greet"}, {"greet", "{}", "{}"}}) {
    auto result = invoke(args);
    EXPECT_EQ(result.out, "");
    // Status 2 sets a usage mistake apart from a command that ran and failed, which gives 1.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("usage: studio-invoke"), std::string::npos);
  }
}

TEST(StudioInvoke, ArgumentsThatAreNoJsonObjectAnswerOneErrorLine) {
  struct Case {
    const char* label;
    std::string args;
  };
  // Text that does not parse and valid JSON of another kind get the same answer. The empty string
  // counts as a given argument, so it is refused, unlike leaving the argument out.
  const Case cases[] = {
      {"invalid UTF-8", "{\"name\":\"\xff\"}"},
      {"lone surrogate", R"({"name":"\ud800"})"},
      {"a list", "[1]"},
      {"a text", R"("Ada")"},
      {"not JSON", "{name: Ada}"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = invoke({"greet", c.args});
    EXPECT_EQ(result.out, "{\"error\":\"args must be a JSON object\"}\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
  }
}

TEST(StudioInvoke, ArgumentsNestedTooDeepAreRefusedAndTheSessionGoesOn) {
  // 100000 levels would exhaust the stack of code that recurses once a level, so the refusal has
  // to come before any such step. The second line of the session proves that the process survived
  // the first.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto result = invoke({"--session"}, "{\"cmd\":\"greet\",\"args\":{\"name\":" + deep +
                                          "}}\n{\"cmd\":\"greet\",\"args\":{\"name\":\"Ada\"}}\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{
                R"({"error":"invalid args `name` for command `greet`: nested deeper than 256 levels"})",
                R"({"ok":"Hello, Ada! Tarnwick Studio is ready to look after your wicks."})",
            }));
  // The same through the one-call form.
  auto single = invoke({"greet", "{\"name\":" + std::string(300, '[') + std::string(300, ']') + "}"});
  EXPECT_EQ(single.out, "{\"error\":\"invalid args `name` for command `greet`: nested deeper than 256 levels\"}\n");
  EXPECT_EQ(single.status, 1);
}

TEST(StudioInvoke, AFieldGivenTwiceIsRefusedInBothForms) {
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  // The repeat is found at different depths: directly in the request, inside `backupScope`, and in
  // an object within a request given as a list. The reported key is the repeated one, without its
  // path.
  const Case cases[] = {
      {"delete_tarnwick_agent", R"({"request":{"agentId":"a","agentId":"b"}})", "agentId"},
      {"load_tarnwick_remote_agents_list", R"({"request":{"host":"127.0.0.1","username":"u","host":"127.0.0.2"}})",
       "host"},
      {"list_tarnwick_backups", R"({"request":{"backupScope":{"instanceId":"a","instanceId":"b"}}})", "instanceId"},
      {"create_tarnwick_agent", R"({"request":["a","/w","/d",null,null,{"host":"h","username":"u","host":"i"}]})",
       "host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Built through the JSON library so that quoting matches the program's own compact output.
    const std::string line = ordered_json{{"error", "invalid args `request` for command `" + std::string(c.command) +
                                                        "`: duplicate field `" + c.key + "`"}}
                                 .dump();
    auto single = invoke({c.command, c.args});
    EXPECT_EQ(single.out, line + "\n");
    EXPECT_EQ(single.status, 1);
    auto session = invoke({"--session"}, "{\"cmd\":\"" + std::string(c.command) + "\",\"args\":" + c.args + "}\n");
    EXPECT_EQ(session.out, line + "\n");
  }
  // The argument object is no record: the last `request` is the one read, whatever the earlier one held.
  auto last = invoke({"delete_tarnwick_agent", R"({"request":{"agentId":"a","agentId":"b"},"request":{"agentId":" "}})"});
  // The last `request` holds a blank `agentId`, so this text shows that it was the one read and
  // that the repeat in the earlier one was not reported.
  EXPECT_EQ(last.out, "{\"error\":\"agent id is required\"}\n");
}

// Five lines in, four answers out: the empty line is skipped silently. A bad line or a failed call
// does not end the session, and the exit status stays 0.
TEST(StudioInvoke, SessionAnswersEveryLineInTurn) {
  auto result = invoke({"--session"},
                       "{\"cmd\":\"greet\",\"args\":{\"name\":\"Ada\"}}\n"
                       "not json\n"
                       "\n"
                       "{\"cmd\":\"nope\",\"args\":{}}\n"
                       "{\"cmd\":\"greet\"}\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{
                R"({"ok":"Hello, Ada! Tarnwick Studio is ready to look after your wicks."})",
                R"({"error":"a session line is one JSON object {\"cmd\":NAME,\"args\":ARGS}"})",
                R"({"error":"Command nope not found"})",
                R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})",
            }));
}

}  // namespace
}  // namespace studio
