// Decoding output that arrives in pieces: a character cut between two reads
// comes out whole; broken bytes are still replaced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"

namespace studio {
namespace {

// Feeds byte pieces in order to one decoder and compares the joined output of the feeds and of
// finish with the whole text. The decoder carries an unfinished character from call to call, so
// each case gets a new one.
struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string expected;
};

TEST(Utf8StreamDecoder, JoinsCharactersCutBetweenPieces) {
  const StreamCase cases[] = {
      {"ascii", {"ab", "cd"}, "abcd"},
      {"two-byte cut", {"caf\xc3", "\xa9!"}, "caf\u00e9!"},
      {"three-byte cut after one", {"\xe2", "\x9c\x94 ok"}, "\u2714 ok"},
      {"three-byte cut after two", {"x\xe2\x9c", "\x94"}, "x\u2714"},
      {"four-byte in single bytes", {"\xf0", "\x9f", "\x98", "\x80"}, "\U0001F600"},
      {"invalid byte replaced at once", {"a\xff", "b"}, "a\ufffdb"},
      {"broken lead replaced", {"\xe2\x28", "z"}, "\ufffd(z"},
      {"cut at the end", {"end\xe2\x9c"}, "end\ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8StreamDecoder decoder;
    std::string text;
    for (const auto& piece : c.pieces) text += decoder.feed(piece);
    // finish gives up on a character still waiting: the two bytes E2 9C at the end become one
    // replacement, not two.
    text += decoder.finish();
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Utf8StreamDecoder, HoldsBackOnlyTheUnfinishedCharacter) {
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("ok \xe2\x9c"), "ok ");
  EXPECT_EQ(decoder.feed("\x94 done"), "\u2714 done");
  // The second feed used up the held bytes, so nothing is left to write.
  EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace studio
