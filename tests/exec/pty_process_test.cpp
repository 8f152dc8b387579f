// Programs on a pseudo-terminal of their own: what they see of the terminal,
// what they print, what we type, and how they end.

#include "exec/pty_process.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "harness/scratch_env.hpp"

namespace studio {
namespace {

PtyProcess start(const std::string& script, std::optional<PtyWindowSize> window = std::nullopt,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  auto process = PtyProcess::start(
      {.program = "/bin/bash", .args = {"-c", script}, .env = std::move(env), .window = window});
  if (!process) throw std::runtime_error(process.error());
  return *process;
}

std::string read_all(const PtyProcess& process) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto got = process.read(buffer, sizeof buffer);
    if (!got) throw std::runtime_error(got.error());
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

// Reads until the output holds `text`.
std::string read_until(const PtyProcess& process, const std::string& text) {
  std::string out;
  char buffer[4096];
  while (out.find(text) == std::string::npos) {
    auto got = process.read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    out.append(buffer, *got);
  }
  return out;
}

TEST(PtyProcess, ProgramSeesATerminalAndItsOutputArrivesWithTerminalLineEnds) {
  test::ScratchEnvironment env;
  auto process = start("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo terminal; echo err >&2; exit 3");
  EXPECT_EQ(read_all(process), "terminal\r\nerr\r\n");
  auto exit = process.wait();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->exit_code, 3);
}

TEST(PtyProcess, WindowSizeAndEnvironmentAreTheOnesAskedFor) {
  test::ScratchEnvironment env;
  auto sized = start("stty size; echo \"$PROBE\"", PtyWindowSize{.columns = 180, .rows = 50}, {{"PROBE", "set"}});
  EXPECT_EQ(read_all(sized), "50 180\r\nset\r\n");
  auto unsized = start("stty size");
  EXPECT_EQ(read_all(unsized), "0 0\r\n");
}

TEST(PtyProcess, TypedInputEndsWithACarriageReturnAndIsEchoed) {
  test::ScratchEnvironment env;
  auto process = start("IFS= read -r line; printf 'got[%s]\\n' \"$line\"");
  ASSERT_TRUE(process.write_all("paste me\r"));
  EXPECT_EQ(read_all(process), "paste me\r\ngot[paste me]\r\n");
  EXPECT_EQ(process.wait()->exit_code, 0);
}

TEST(PtyProcess, SignalLeavesNoExitCode) {
  test::ScratchEnvironment env;
  auto process = start("echo before; kill -KILL $$");
  EXPECT_EQ(read_all(process), "before\r\n");
  auto exit = process.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->exit_code, std::nullopt);
}

TEST(PtyProcess, TryWaitReportsTheEndOnceItHappened) {
  test::ScratchEnvironment env;
  auto process = start("IFS= read -r line; exit 5");
  auto running = process.try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(process.write_all("go\r"));
  read_all(process);
  auto exit = process.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->exit_code, 5);
  auto again = process.try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->exit_code, 5);
}

TEST(PtyProcess, LargeOutputArrivesWhole) {
  test::ScratchEnvironment env;
  auto process = start("head -c 300000 /dev/zero | tr '\\0' x; echo; echo end");
  std::string out = read_all(process);
  EXPECT_EQ(out, std::string(300000, 'x') + "\r\nend\r\n");
}

TEST(PtyProcess, OutputEndsWhenTheProgramEndsEvenIfSomethingItLeftHoldsTheTerminal) {
  test::ScratchEnvironment env;
  const auto pid_file = env.tmp() / "holder.pid";
  auto process = start("(trap '' HUP; exec sleep 30) & echo $! > '" + pid_file.string() + "'; echo bye");
  EXPECT_EQ(read_until(process, "bye"), "bye\r\n");
  EXPECT_EQ(read_all(process), "");
  EXPECT_EQ(process.wait()->exit_code, 0);
  const pid_t holder = std::stoi(test::read_file(pid_file));
  EXPECT_EQ(::kill(holder, 0), 0) << "the holder should still be running";
  ::kill(holder, SIGKILL);
}

TEST(PtyProcess, StartFailuresGiveTheSystemsReason) {
  test::ScratchEnvironment env;
  auto missing = PtyProcess::start({.program = "/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  env.set("PATH", env.folder("empty-bin").string());
  auto unknown = PtyProcess::start({.program = "no-such-program-anywhere"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "No such file or directory (os error 2)");

  const auto not_executable = env.tmp() / "plain.txt";
  test::write_file(not_executable, "echo hi\n", std::filesystem::perms(0644));
  auto refused = PtyProcess::start({.program = not_executable.string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace studio
