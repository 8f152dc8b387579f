// The instance console on the local machine: one command line through a real
// /bin/bash login shell, and what the interface receives about its end.

#include "agents/instance_console.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

using test::invoke;

// The answer line without its duration, after checking that the duration is
// a whole number of milliseconds.
std::string answer_without_duration(const std::string& line) {
  // The ordered JSON type keeps the keys as they came, so the text that is left still checks their
  // order. An answer without ok makes at() throw, which fails the calling test.
  auto answer = ordered_json::parse(line);
  auto& ok = answer.at("ok");
  EXPECT_TRUE(ok.at("durationMs").is_number_unsigned()) << line;
  ok.erase("durationMs");
  return answer.dump();
}

TEST(LocalConsole, TheDriverAnswersTheWholeRecord) {
  test::ScratchEnvironment env;
  // No remote is given, so the command runs here. Its blanks are trimmed, and exit 3 is reported
  // inside a successful answer.
  auto answer = invoke("execute_instance_command", R"({"request":{"command":" exit 3 "}})");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer_without_duration(answer.out),
            R"({"ok":{"success":false,"command":"exit 3","shell":"bash","platform":"linux","exitCode":3,)"
            R"("stdout":"","stderr":"","combinedOutput":""}})");

  // Tabs and line feeds are trimmed like blanks, so nothing is left of this command and it is
  // refused. A null remote is accepted like an absent one.
  answer = invoke("execute_instance_command", R"({"request":{"command":" \t\n ","remote":null}})");
  EXPECT_EQ(answer.out, R"({"error":"command is required"})" "\n");
  EXPECT_EQ(answer.status, 1);
}

TEST(LocalConsole, ACommandHoldingANulRunsNothing) {
  test::ScratchEnvironment env;
  const auto made = env.root() / "made";
  // Nothing has to listen here. With this remote a connection attempt would give a different
  // error, so the expected text shows that the command is checked first.
  const json unreachable = {{"host", "127.0.0.2"}, {"port", 1}, {"username", "u"}};
  for (const json& remote : {json(nullptr), unreachable}) {
    SCOPED_TRACE(remote.dump());
    // The length 3 is needed because a string built from the bare literal would end at the NUL.
    // The touch stands complete before the NUL, so a command cut off there would create the file
    // and be noticed below.
    json args = {{"request", {{"command", "touch '" + made.string() + std::string("'\0x", 3)}, {"remote", remote}}}};
    auto answer = invoke("execute_instance_command", args.dump());
    EXPECT_EQ(answer.out, R"({"error":"command must not contain NUL characters"})" "\n");
    EXPECT_EQ(answer.status, 1);
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

TEST(LocalConsole, OutputsAndEndsAreReportedAsTheyCame) {
  struct Case {
    const char* command;
    bool success;
    std::optional<std::int32_t> exit_code;
    std::string stdout_text;
    std::string stderr_text;
    std::string combined;
  };
  // The combined text puts a line break between the outputs only when both hold something: "o\n"
  // and "e\n" give "o\n\ne\n", but "o" alone stays "o". Exit 255 is an ordinary code, while a
  // signal leaves none and keeps what was printed before it. The cat case ends only if standard
  // input is at its end, or it would wait. Colour codes and carriage returns pass unchanged, and a
  // byte that isn't UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"echo o; echo e >&2", true, 0, "o\n", "e\n", "o\n\ne\n"},
      {"printf o; exit 255", false, 255, "o", "", "o"},
      {"printf e >&2", true, 0, "", "e", "e"},
      {"kill -9 $$", false, std::nullopt, "", "", ""},
      {"echo before; kill -TERM $$", false, std::nullopt, "before\n", "", "before\n"},
      {"cat; echo read-to-end", true, 0, "read-to-end\n", "", "read-to-end\n"},
      {R"(printf '\033[31mred\033[0m\r\n')", true, 0, "\x1b[31mred\x1b[0m\r\n", "", "\x1b[31mred\x1b[0m\r\n"},
      {R"(printf 'a\377b')", true, 0, "a\uFFFDb", "", "a\uFFFDb"},
      {"echo 'it'\"'\"'s'; no-such-command-here", false, 127, "it's\n",
       "/bin/bash: line 1: no-such-command-here: command not found\n",
       "it's\n\n/bin/bash: line 1: no-such-command-here: command not found\n"},
  };
  test::ScratchEnvironment env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto ran = execute_instance_command({c.command, std::nullopt});
    // A failing command is still a value here; the error side is for requests that couldn't be
    // run.
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->success, c.success);
    EXPECT_EQ(ran->command, c.command);
    EXPECT_EQ(ran->shell, "bash");
    EXPECT_EQ(ran->platform, "linux");
    EXPECT_EQ(ran->exit_code, c.exit_code);
    EXPECT_EQ(ran->stdout_text, c.stdout_text);
    EXPECT_EQ(ran->stderr_text, c.stderr_text);
    EXPECT_EQ(ran->combined_output, c.combined);
  }
}

TEST(LocalConsole, TheCommandRunsInTheApplicationsEnvironmentAndFolder) {
  test::ScratchEnvironment env;
  auto folder = env.folder("work dir");
  // The program is started as a process of its own, because the working folder and the extra
  // variable must belong to it and not to the test. The folder's name holds a blank, so an
  // unquoted path would show.
  auto answer = test::run_program(
      {STUDIO_INVOKE_PATH, "execute_instance_command",
       R"({"request":{"command":"printf '%s|%s|%s' \"$PWD\" \"$CONSOLE_MARK\" \"$HOME\""}})"},
      "", {{"CONSOLE_MARK", "marked"}}, folder.string());
  const std::string printed = folder.string() + "|marked|" + env.home().string();
  // The ordered type keeps this sequence of keys, and the comparison below is on text, so moving a
  // line here would fail the test.
  ordered_json expected = {{"success", true},
                           {"command", R"(printf '%s|%s|%s' "$PWD" "$CONSOLE_MARK" "$HOME")"},
                           {"shell", "bash"},
                           {"platform", "linux"},
                           {"exitCode", 0},
                           {"stdout", printed},
                           {"stderr", ""},
                           {"combinedOutput", printed}};
  EXPECT_EQ(answer_without_duration(answer.out), ordered_json({{"ok", expected}}).dump());
}

}  // namespace
}  // namespace studio
