// Cleaning what programs print for people: escape sequences, progress lines,
// blank lines, and merging the two streams.

#include "exec/output_text.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

TEST(StripAnsiCodes, RemovesControlSequencesAndLoneEscapes) {
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const Case cases[] = {
      {"colour and reset", "\x1b[32mOK\x1b[0m", "OK"},
      {"parameters and final letter", "\x1b[1;31;40mred\x1b[K!", "red!"},
      {"cursor movement", "a\x1b[2Ab\x1b[10Gc", "abc"},
      {"private marker and parameters", "\x1b[?25lhidden\x1b[?25h", "hidden"},
      {"final character may be any of 64 to 126", "x\x1b[5~y\x1b[@z", "xyz"},
      {"escape not followed by [ loses only itself", "\x1b(Bkeep", "(Bkeep"},
      {"letter after escape is kept", "\x1bMline", "Mline"},
      {"two escapes in a row", "\x1b\x1b[0mtext", "text"},
      {"escape at the very end", "done\x1b", "done"},
      {"unfinished sequence drops the rest", "ok\x1b[12;3", "ok"},
      {"non-ASCII inside a sequence is dropped with it", "a\x1b[\u00e9mb", "ab"},
      {"carriage returns and other controls stay", "a\rb\x07\u009b1m", "a\rb\x07\u009b1m"},
      {"text without escapes", "plain \u4e16\u754c", "plain \u4e16\u754c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_ansi_codes(c.text), c.expected);
  }
}

TEST(CleanTarnwickOutputText, SplitsProgressLinesTrimsAndDropsBlankLines) {
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const Case cases[] = {
      {"green OK, a blank line and padded done", "\x1b[32mOK\x1b[0m\r\n  \n done ", "OK\ndone"},
      {"progress overwriting itself", "Downloading 10%\rDownloading 55%\rDownloading 100%\n",
       "Downloading 10%\nDownloading 55%\nDownloading 100%"},
      {"leading and trailing blank lines", "\n\n  first\n\n\nsecond  \n\n", "first\nsecond"},
      {"unicode white space around lines", "\u00a0\u3000title\u2003\n\u2028", "title"},
      {"only noise", "\x1b[2K\r  \r\n\t\n", ""},
      {"empty", "", ""},
      {"inner spaces stay", "a  b\t c", "a  b\t c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_tarnwick_output_text(c.text), c.expected);
  }
}

TEST(CollectTrimmedNonEmptyLines, SplitsAtLineFeedsOnly) {
  EXPECT_EQ(collect_trimmed_non_empty_lines("  a \r\n\r\nb\rc\n \n"), (std::vector<std::string>{"a", "b\rc"}));
  EXPECT_TRUE(collect_trimmed_non_empty_lines(" \n\t\n").empty());
}

TEST(MergeCommandOutput, JoinsTheNonEmptyTextsWithoutTrimming) {
  EXPECT_EQ(merge_command_output("out ", " err"), "out \n err");
  EXPECT_EQ(merge_command_output("out", ""), "out");
  EXPECT_EQ(merge_command_output("", "err\n"), "err\n");
  EXPECT_EQ(merge_command_output("", ""), "");
}

TEST(MergeProcessOutputBytes, DecodesTrimsAndJoinsTheNonEmptyStreams) {
  EXPECT_EQ(merge_process_output_bytes("  out\n", "\n err \n"), "out\nerr");
  EXPECT_EQ(merge_process_output_bytes(" \n", "err"), "err");
  EXPECT_EQ(merge_process_output_bytes("out", "  "), "out");
  EXPECT_EQ(merge_process_output_bytes("", ""), "");
  EXPECT_EQ(merge_process_output_bytes("caf\xe9\n", "\xff"), "caf\uFFFD\n\uFFFD");
}

TEST(CleanMergedOutput, MergesThenCleansForTheUser) {
  EXPECT_EQ(clean_merged_output("\x1b[32mok\x1b[0m  \r\n\n step 2\n", "  warn \n"), "ok\nstep 2\nwarn");
  EXPECT_EQ(clean_merged_output(" \n", "\r\n"), "");
}

TEST(NonEmptyString, TrimsAndDropsBlankTexts) {
  EXPECT_EQ(non_empty_string(std::nullopt), std::nullopt);
  EXPECT_EQ(non_empty_string(std::string("   ")), std::nullopt);
  EXPECT_EQ(non_empty_string(std::string("\u3000\n")), std::nullopt);
  EXPECT_EQ(non_empty_string(std::string("  id-1 \n")), std::optional<std::string>("id-1"));
}

}  // namespace
}  // namespace studio
