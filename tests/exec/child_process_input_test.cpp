// Standard input given to a captured child: written while both outputs are
// read, then closed; a child that stops reading early costs nothing.

#include <gtest/gtest.h>

#include "exec/child_process.hpp"

namespace studio {
namespace {

TEST(ChildProcessInput, ReachesTheChildWhileBothOutputsAreRead) {
  // More than any pipe holds, each way: a writer that waited for the child
  // to drain its input before reading its output would stall.
  std::string input(4 << 20, 'x');
  for (std::size_t i = 0; i < input.size(); i += 4096) input[i] = '\n';
  auto result = run_child_process({.program = "sh", .args = {"-c", "tee /dev/stderr"}, .input = input});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->stdout_bytes.size(), input.size());
  EXPECT_TRUE(result->stdout_bytes == input);
  EXPECT_TRUE(result->stderr_bytes == input);
}

TEST(ChildProcessInput, EmptyInputIsAtOnceTheEndAndNoInputIsTheNullDevice) {
  for (const auto& input : {std::optional<std::string>(""), std::optional<std::string>()}) {
    auto result = run_child_process({.program = "sh", .args = {"-c", "wc -c; readlink /proc/self/fd/0 >&2"}, .input = input});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_bytes, "0\n");
    if (input) EXPECT_TRUE(result->stderr_bytes.starts_with("pipe:")) << result->stderr_bytes;
    else EXPECT_EQ(result->stderr_bytes, "/dev/null\n");
  }
}

TEST(ChildProcessInput, AChildThatNeverReadsItsInputEndsNormally) {
  const std::string input(8 << 20, 'y');
  auto result = run_child_process({.program = "sh", .args = {"-c", "echo done; exit 3"}, .input = input});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->stdout_bytes, "done\n");
  // This process is still here (no SIGPIPE took it) and runs the next child.
  auto again = run_child_process({.program = "sh", .args = {"-c", "head -c 3"}, .input = "abcdef"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->stdout_bytes, "abc");
}

}  // namespace
}  // namespace studio
