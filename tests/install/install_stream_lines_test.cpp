// How a remote step's output pieces become "install:log" lines.

#include <gtest/gtest.h>

#include "install/remote_install_run.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

TEST(RemoteStreamLines, PiecesBecomeLinesAndTheRestIsFlushedTrimmed) {
  struct Case {
    const char* label;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    bool already_installed;
  };
  // Blanks are trimmed only by the final flush: "  x  " has no line end and becomes "x", while "
  // indented" has one and keeps its two blanks.
  const Case cases[] = {
      {"carriage return before the line feed", {"a\r\nb"}, {"a", "b"}, false},
      {"an unterminated rest loses its blanks", {"  x  "}, {"x"}, false},
      {"a line cut between pieces", {"hel", "lo\n  indented\n"}, {"hello", "  indented"}, false},
      {"empty lines are dropped", {"\n\r\n\nz\n"}, {"z"}, false},
      {"invalid bytes are replaced", {"bad \xff byte\n"}, {"bad \xEF\xBF\xBD byte"}, false},
      {"the marker sets the flag instead of being sent", {"one\nTARNWICK_ALREADY_INSTALLED\n"}, {"one"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::RecordingApp app;
    // pending carries the unfinished line from one piece to the next, so "hel" and "lo" give one
    // "hello". Each stream needs a pending of its own, or halves from different streams would be
    // joined.
    std::string pending;
    bool flag = false;
    for (const auto& chunk : c.chunks) emit_remote_stream_chunk(app, "run-1", "stdout", pending, chunk, flag);
    flush_remote_stream_pending(app, "run-1", "stdout", pending, flag);
    std::vector<std::string> lines;
    for (const auto& e : app.events()) lines.push_back(e.payload["line"]);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(flag, c.already_installed);
    EXPECT_TRUE(pending.empty());
  }
}

TEST(RemoteStreamLines, MarkersNameTheScriptAndAvoidItsText) {
  // A heredoc ends at the first line equal to its marker, so a marker found in the script could
  // cut the script short. The dot in the file name becomes an underscore.
  const std::string plain = remote_install_heredoc_marker("02_install_deps.sh", "echo hi\n");
  EXPECT_TRUE(plain.starts_with("__TARNWICK_INSTALL_SCRIPT_02_install_deps_sh_")) << plain;
  EXPECT_TRUE(plain.ends_with("__")) << plain;
  // A script that holds the marker of this moment (and its first suffix)
  // gets a marker that occurs nowhere in it.
  const std::string now = remote_install_heredoc_marker("02_install_deps.sh", "");
  const std::string script = now + "\n" + now + "_X\n";
  const std::string avoided = remote_install_heredoc_marker("02_install_deps.sh", script);
  // The marker depends on the moment it was made. If that changed between the two calls, the new
  // marker has another beginning and only the last check applies.
  if (avoided.starts_with(now)) {
    EXPECT_EQ(avoided, now + "_X_X");
  }
  EXPECT_EQ(script.find(avoided), std::string::npos);
}

}  // namespace
}  // namespace studio
