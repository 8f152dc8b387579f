// Shell single quoting: the shell must read back exactly the text it was given.

#include "core/shell_quote.hpp"

#include <gtest/gtest.h>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// Checks the quoting twice: first the exact text written, then what sh and bash give back when the
// word is a printf argument. An inner quote closes the word, adds a double-quoted ' and opens it
// again.
TEST(ShellSingleQuote, WritesOneLiteralWord) {
  EXPECT_EQ(shell_single_quote("abc"), "'abc'");
  EXPECT_EQ(shell_single_quote(""), "''");
  EXPECT_EQ(shell_single_quote("it's"), "'it'\"'\"'s'");
}

TEST(ShellSingleQuote, ShellsReadTheTextBackUnchanged) {
  test::ScratchEnvironment env;
  const std::string texts[] = {
      "plain",
      "",
      "two words",
      "it's",
      "''''",
      "$HOME `id` $(id) \\n \"quoted\" *.txt ~ ; | & > <",
      "line one\nline two\ttab",
      "-n",
      "\u00e9t\u00e9 \u4e16\u754c",
  };
  for (const char* shell : {"sh", "bash"}) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(shell) + ": " + text);
      // printf repeats its format for each argument, so it's comes back as it's|end|.
      auto result = test::run_program({shell, "-c", "printf '%s|' " + shell_single_quote(text) + " end"});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, text + "|end|");
    }
  }
}

}  // namespace
}  // namespace studio
