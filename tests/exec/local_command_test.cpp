// Running the runtime's tool and login-shell lines locally, as a user of the
// app would see it: the answer texts, the error texts, and what the tool got.

#include "exec/local_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "exec/pty_process.hpp"
#include "exec/streamed_process.hpp"
#include "exec/tool_lookup.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;

// The tests compare this text in full, so a change to the wording in the lookup has to be made
// here as well.
const std::string kTarnwickNotFound =
    "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
    "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.";

// Gives each test an empty folder of its own at the head of PATH. Nothing is put into it here, so
// tests on this fixture either see the tool missing or place their own files there.
class LocalCommand : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The private folder comes first, so a program placed in it wins over one of the same name in
    // the system folders. Those stay in the path because the scripts need utilities such as seq.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  }

  test::ScratchEnvironment env_;
  fs::path bin_;
};

class WithFakeTool : public LocalCommand {
 protected:
  void SetUp() override {
    // The base has to run first: it sets bin_, which the fake tool receives on the next line.
    LocalCommand::SetUp();
    fake_.emplace(env_, bin_);
  }
  // Optional because the fake can be built only once bin_ is known, which is in SetUp and not when
  // the fixture is constructed.
  std::optional<test::FakeTarnwick> fake_;
};

// Our standard input holds a line and stays open while the child runs: a
// child that read it would get the line or wait for more.
class PendingStandardInput {
 public:
  PendingStandardInput() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // A duplicate keeps the real standard input reachable, so the destructor can put it back after
    // descriptor 0 has been pointed at the pipe.
    saved_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The write end is kept open for the life of the object. Closing it would give a reader end of
    // input after the one line, and a child that wrongly inherited the pipe could no longer be
    // caught waiting.
    writer_ = fds[1];
    if (write(writer_, "secret\n", 7) != 7) throw std::runtime_error("write");
  }
  ~PendingStandardInput() {
    // Restoring descriptor 0 also drops the last read end of the pipe in this process. The saved
    // duplicate is closed only after it has been copied back.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    close(writer_);
  }

 private:
  int saved_ = -1, writer_ = -1;
};

// Colour codes and the carriage return go, each stream is trimmed, and the two are joined by one
// line feed with standard output first. The last check shows that the arguments arrived as
// separate words.
TEST_F(WithFakeTool, SuccessGivesCleanedOutputThenCleanedWarnings) {
  fake_->answer("status --json", {.out = "\x1b[32m{\"ok\": true}\x1b[0m\r\n\n", .err = "  warning: plugin x is old \n"});
  auto output = run_tarnwick_command({"status", "--json"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(*output, "{\"ok\": true}\nwarning: plugin x is old");
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"status", "--json"}}));
}

// A lone carriage return, which a terminal uses to redraw a progress line, becomes a line break,
// while "\r\n" counts as one break. The blank before "55%" is dropped as well.
TEST_F(WithFakeTool, ProgressLinesAndColoursAreCleaned) {
  fake_->answer("plugins install weixin",
                {.out = "\x1b[1mInstalling\x1b[0m 10%\r 55%\r100%\r\n\x1b[32m\xe2\x9c\x94 done\x1b[0m \n"});
  EXPECT_EQ(run_tarnwick_command({"plugins", "install", "weixin"}).value(), "Installing 10%\n55%\n100%\n\u2714 done");
}

// The message is the arguments joined by blanks, the exit code, and then the cleaned output only
// if there is some. A tool ended by a signal has no exit code and shows "unknown".
TEST_F(WithFakeTool, FailuresNameTheArgumentsExitCodeAndOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    FakeAnswer answer;
    std::string error;
  };
  const Case cases[] = {
      {"exit 1 without output", {"plugins", "enable", "x"}, {.exit = 1},
       "tarnwick plugins enable x failed (exit code: 1)"},
      {"exit 3 with both streams", {"gateway", "start"}, {.out = " starting\n", .err = "\x1b[31mport busy\x1b[0m\n", .exit = 3},
       "tarnwick gateway start failed (exit code: 3). starting\nport busy"},
      {"killed with partial output", {"gateway", "status"}, {.out = "partial\n", .signal = "KILL"},
       "tarnwick gateway status failed (exit code: unknown). partial"},
      {"terminated without output", {"doctor", "--repair"}, {.signal = "TERM"},
       "tarnwick doctor --repair failed (exit code: unknown)"},
      {"arguments with spaces stay unquoted", {"models", "auth", "login", "--provider", "my provider"}, {.exit = 2},
       "tarnwick models auth login --provider my provider failed (exit code: 2)"},
      {"exit 255", {"start"}, {.err = "fatal\n", .exit = 255}, "tarnwick start failed (exit code: 255). fatal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string joined;
    // The fake looks up its answer by the arguments joined with blanks, so the key is built the
    // same way here. The check on calls() below still compares the separate words, so "my
    // provider" must arrive as one argument.
    for (const auto& arg : c.args) joined += (joined.empty() ? "" : " ") + arg;
    fake_->answer(joined, c.answer);
    auto output = run_tarnwick_command(c.args);
    ASSERT_FALSE(output) << *output;
    EXPECT_EQ(output.error(), c.error);
    EXPECT_EQ(fake_->calls().back(), c.args);
  }
}

// In contrast to run_tarnwick_command, a non-zero exit is a result here and not an error, and the
// bytes stay as they came, including the invalid 0xff. Death by a signal leaves the exit code
// empty.
TEST_F(WithFakeTool, RawResultKeepsStreamsApartAndTheExitStatus) {
  fake_->answer("models status --json", {.out = "{\"auth\":{}}\n", .err = "warn\xff\n", .exit = 5});
  auto raw = run_local_tarnwick_output_owned({"models", "status", "--json"});
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->exit_code, 5);
  EXPECT_EQ(raw->stdout_bytes, "{\"auth\":{}}\n");
  EXPECT_EQ(raw->stderr_bytes, "warn\xff\n");
  fake_->answer("gateway restart", {.signal = "KILL"});
  auto killed = run_local_tarnwick_output_owned({"gateway", "restart"});
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_EQ(killed->exit_code, std::nullopt);
  EXPECT_EQ(exit_code_text(killed->exit_code), "unknown");
}

// The lone 0xe9 gives one replacement character. The three bytes of a cut-off four-byte sequence
// also give one together, not three.
TEST_F(WithFakeTool, InvalidUtf8IsReplacedNotRefused) {
  fake_->answer("status", {.out = "caf\xe9 \xf0\x9f\x98\n"});
  EXPECT_EQ(run_tarnwick_command({"status"}).value(), "caf\uFFFD \uFFFD");
}

TEST_F(WithFakeTool, ToolReadsEndOfInputAtOnce) {
  fake_->answer("status", {.run = "if read -r -t 5 line; then echo \"read: $line\"; else echo \"no input ($?)\"; fi\n"});
  // Put in place after the answer is set and before the run. At end of input read returns 1,
  // whereas an inherited pipe would yield the line "secret".
  PendingStandardInput input;
  EXPECT_EQ(run_tarnwick_command({"status"}).value(), "no input (1)");
}

TEST_F(WithFakeTool, ToolGetsTheSearchPathWithItsOwnFolder) {
  fake_->answer("status", {.run = "printf '%s' \"$PATH\"\n"});
  EXPECT_EQ(run_tarnwick_command({"status"}).value(), build_local_tarnwick_path_env().value());
  // When the search path cannot be written as one value, the tool keeps the inherited PATH.
  env_.set("HOME", (env_.root() / "odd:home").string());
  EXPECT_EQ(run_tarnwick_command({"status"}).value(), bin_.string() + ":/usr/bin:/bin");
}

TEST_F(WithFakeTool, BothStreamsOfTenMegabytesEachAreCapturedWhole) {
  // Interleaved writes of 64 KiB, the size of a pipe's buffer: reading one
  // stream to its end before the other would stall both processes.
  fake_->answer("logs", {.run = "chunk=$(printf '%065530d' 0)\n"
                                "for i in $(seq -w 1 160); do\n"
                                "  printf 'o%s%s\\n' \"$i\" \"$chunk\"\n"
                                "  printf 'e%s%s\\n' \"$i\" \"$chunk\" >&2\n"
                                "done\n"});
  std::string expected_out, expected_err;
  // Each line is one letter, three digits, 65,530 zeros and a line feed, 65,535 bytes in all. 160
  // of them make 10,485,600 bytes per stream. "%03d" below matches the padding of seq -w, which
  // writes 001 to 160.
  const std::string chunk(65530, '0');
  for (int i = 1; i <= 160; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    expected_out += "o" + std::string(number) + chunk + "\n";
    expected_err += "e" + std::string(number) + chunk + "\n";
  }
  auto raw = run_local_tarnwick_output_owned({"logs"});
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->exit_code, 0);
  EXPECT_EQ(raw->stdout_bytes.size(), expected_out.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of ten megabytes. The
  // size check before it tells whether bytes were lost.
  EXPECT_TRUE(raw->stdout_bytes == expected_out);
  EXPECT_EQ(raw->stderr_bytes.size(), expected_err.size());
  EXPECT_TRUE(raw->stderr_bytes == expected_err);
}

TEST_F(LocalCommand, MissingToolGivesTheLookupText) {
  EXPECT_EQ(run_tarnwick_command({"status"}).error(), kTarnwickNotFound);
  EXPECT_EQ(run_local_tarnwick_output_owned({"status"}).error(), kTarnwickNotFound);
  EXPECT_EQ(build_local_tarnwick_shell_command({"status"}).error(), kTarnwickNotFound);
}

// The file exists but has no execute permission. The lookup still picks it, so the error comes
// from the attempt to start it and carries the resolved path and the system's reason.
TEST_F(LocalCommand, ToolThatCannotStartGivesTheSystemReason) {
  test::write_file(bin_ / "tarnwick", "#!/bin/sh\necho never\n", fs::perms(0644));
  const std::string path = fs::canonical(bin_ / "tarnwick").string();
  EXPECT_EQ(run_tarnwick_command({"status"}).error(),
            "failed to run local Tarnwick binary '" + path + "': Permission denied (os error 13)");
}

// The system takes programs, arguments and environment entries as C strings, which end at the
// first NUL. "a\0b" would silently arrive as "a", and the program row would cut back to the path
// of the fake tool itself and run it. Each way of starting a child must refuse with the same text.
TEST_F(WithFakeTool, AValueHoldingANulByteStartsNothingInAnyRunner) {
  const std::string tool = fake_->tool().string();
  const std::string nul("a\0b", 3);
  struct Case {
    const char* label;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"argument", tool, {"skills", nul}, {}},
      {"environment value", tool, {"status"}, {{"NAME", nul}}},
      {"environment name", tool, {"status"}, {{nul, "v"}}},
      {"program", tool + std::string(1, '\0') + "x", {"status"}, {}},
  };
  // Generic because the runners return different result types. A start that should have been
  // refused becomes a text that cannot equal the expected error.
  const auto refusal = [](const auto& result) { return result ? std::string("(it started)") : result.error(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal(ChildExec::prepare(c.program, c.args, c.env)), "a value holds a NUL byte");
    EXPECT_EQ(refusal(run_child_process({.program = c.program, .args = c.args, .env = c.env})),
              "a value holds a NUL byte");
    EXPECT_EQ(refusal(start_streamed_process({.program = c.program, .args = c.args, .env = c.env})),
              "a value holds a NUL byte");
    EXPECT_EQ(refusal(PtyProcess::start({.program = c.program, .args = c.args, .env = c.env})),
              "a value holds a NUL byte");
  }
  EXPECT_EQ(refusal(run_tarnwick_command_owned({"skills", "install", std::string("s\0z", 3)})),
            "failed to run local Tarnwick binary '" + fs::canonical(tool).string() + "': a value holds a NUL byte");
  EXPECT_TRUE(fake_->calls().empty());
}

// Inside single quotes a shell has no escape, so the quote in "it's" closes the string, adds a
// quote in double quotes and opens a new string. Running the line through the shell shows that the
// words come back unchanged.
TEST_F(WithFakeTool, TerminalLineQuotesEveryWordAndRunsTheTool) {
  const std::vector<std::string> args{"channels", "login", "--channel", "it's"};
  auto line = build_local_tarnwick_shell_command(args);
  ASSERT_TRUE(line) << line.error();
  const std::string tool = fs::canonical(fake_->tool()).string();
  EXPECT_EQ(*line, "'" + tool + "' 'channels' 'login' '--channel' 'it'\"'\"'s'");
  fake_->answer_default({});
  ASSERT_TRUE(run_local_shell_command(*line));
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{args}));
}

// Unlike the tool's output, colour codes are kept here; only the ends are trimmed and invalid
// UTF-8 is replaced. A stream that is empty after trimming adds no line break. In the last row the
// shell kills itself, so there is no exit code to report.
TEST_F(LocalCommand, ShellLineOutputIsBothStreamsTrimmed) {
  struct Case {
    const char* line;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"printf ' out \\n'; printf ' err \\n' >&2", "out\nerr"},
      {"printf '\\n' >&2; echo only out", "only out"},
      {"true", ""},
      {"printf '\\033[31mred\\033[0m'", "\x1b[31mred\x1b[0m"},
      {"printf 'caf\\351'", "caf\uFFFD"},
      {"echo partial; echo reason >&2; exit 4", fail("shell command failed (exit code: 4). partial\nreason")},
      {"exit 2", fail("shell command failed (exit code: 2)")},
      {"echo going; kill -KILL $$", fail("shell command failed (exit code: unknown). going")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run_local_shell_command(c.line), c.expected);
  }
}

TEST_F(LocalCommand, ShellLineSeesTheSearchPathDespiteTheLoginProfile) {
  test::write_file(bin_ / "studio-probe", "#!/bin/sh\necho probe ran\n", fs::perms(0755));
  // This folder is not in the PATH set by the fixture, so npm-probe runs only if the runner adds
  // it. The "&&" below makes the line fail if either program is missing.
  test::write_file(env_.home() / ".npm-global/bin/npm-probe", "#!/bin/sh\necho npm probe ran\n", fs::perms(0755));
  EXPECT_EQ(run_local_shell_command("studio-probe && npm-probe").value(), "probe ran\nnpm probe ran");
}

TEST_F(LocalCommand, ShellLineReadsEndOfInputAtOnce) {
  PendingStandardInput input;
  // A shell that inherited our input would print "read: secret" instead of "none".
  EXPECT_EQ(run_local_shell_command("if read -r line; then echo \"read: $line\"; else echo none; fi").value(),
            "none");
}

}  // namespace
}  // namespace studio
