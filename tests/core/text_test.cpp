// Trimming with Unicode white space, lowering ASCII letters, and reading
// program output as UTF-8 with invalid bytes replaced.

#include "core/text.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

// Runs tables of named texts through the trimming, lowering, splitting, decoding and cutting
// functions and compares the results with written-out texts. The inputs mix valid UTF-8 with
// broken bytes: trimming and lowering keep those as they are, decode_utf8_lossy replaces them and
// diagnostic_text writes them as escapes. The results of bounded_text are too long to write out,
// so they are taken apart at the marker and checked piece by piece.
TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view name, text, expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii blanks", " \t\n\v\f\r ok \r\n", "ok"},
      {"inner blanks stay", "  a  b  ", "a  b"},
      {"no-break space and NEL", "\u00a0\u0085ok\u00a0", "ok"},
      {"typographic spaces", "\u2002\u200aok\u3000\u2028\u2029\u202f\u205f\u1680", "ok"},
      {"zero width space is not white space", "\u200bok\u200b", "\u200bok\u200b"},
      {"byte order mark is not white space", "\ufeffok", "\ufeffok"},
      {"only white space", " \u00a0\u3000 ", ""},
      {"other letters at the ends", "\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"invalid bytes stay", "\xff ok \xc2", "\xff ok \xc2"},
      {"lone continuation byte at the end", "ok \x80", "ok \x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.text), c.expected);
  }
  EXPECT_TRUE(is_blank(" \u3000\n"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(AsciiLowercase, LowersOnlyAToZSoPositionsStay) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"Name: Pilot", "name: pilot"},
      {"\u00c9T\u00c9 \u0130 \uff21", "\u00c9t\u00c9 \u0130 \uff21"},
      {"ROLE\uff1aNAVIGATOR", "role\uff1anavigator"},
      {"\xff Z \xc2", "\xff z \xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto lowered = ascii_lowercase(c.text);
    EXPECT_EQ(lowered, c.expected);
    // Equal sizes keep a byte offset found in the lowered copy usable in the original text, which
    // a mapping that changes the length of a letter would break.
    EXPECT_EQ(lowered.size(), c.text.size());
  }
}

// n separators give n+1 parts, so neighbouring and trailing separators yield empty parts: a\t\tb\t
// has three tabs and gives a, empty, b, empty.
TEST(SplitView, KeepsEveryPartBetweenSeparators) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_view("a\tb", '\t'), (Parts{"a", "b"}));
  EXPECT_EQ(split_view("a\t\tb\t", '\t'), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(split_view("", '\n'), (Parts{""}));
  EXPECT_EQ(split_view("one line", '\n'), (Parts{"one line"}));
}

// Sigma takes its final form when a letter comes before it and none after, looking past
// apostrophes and combining marks. So a sigma with an apostrophe and a letter behind it keeps the
// inner form, and one after an accented alpha becomes final. A sigma alone has no letter before
// it.
TEST(UnicodeFullLowercase, DiffersFromTheSimpleMappingOnlyForDottedCapitalIAndFinalSigma) {
  struct Case {
    std::string_view name, text, expected;
  };
  const Case cases[] = {
      {"ascii and Latin-1", "Alpha \u00c9T\u00c9", "alpha \u00e9t\u00e9"},
      {"dotted capital I grows a combining dot", "\u0130stanbul", "i\u0307stanbul"},
      {"sigma at a word's end", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"sigma inside a word", "\u03a3\u039f\u03a3\u039f", "\u03c3\u03bf\u03c3\u03bf"},
      {"sigma alone is not final", "\u03a3", "\u03c3"},
      {"sigma before a blank and a word", "\u039f\u03a3 \u039f", "\u03bf\u03c2 \u03bf"},
      {"sigma before an apostrophe and a letter", "\u039f\u03a3'\u039f", "\u03bf\u03c3'\u03bf"},
      {"sigma after a letter and a combining mark", "\u0391\u0301\u03a3", "\u03b1\u0301\u03c2"},
      {"invalid bytes stay", "\xff A", "\xff a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode_full_lowercase(c.text), c.expected);
  }
  // The simple mapping keeps one character for one.
  EXPECT_EQ(unicode_lowercase("\u0130\u039f\u03a3"), "i\u03bf\u03c3");
}

// Bytes that begin a valid character share one replacement, others get one each. E4 B8 before x is
// a good start cut short, so one; in E0 80 AF the 80 cannot follow E0, so three bytes give three.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidPartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view name;
    std::string bytes, expected;
  };
  const Case cases[] = {
      {"ascii", "plain text\n", "plain text\n"},
      {"valid multibyte", "h\u00e9llo \u4e16\u754c \U0001F600", "h\u00e9llo \u4e16\u754c \U0001F600"},
      {"lone continuation", "a\x80" "b", "a" + r + "b"},
      {"invalid lead", "a\xff\xfe" "b", "a" + r + r + "b"},
      {"truncated two-byte at end", "ok\xc3", "ok" + r},
      {"truncated three-byte keeps one replacement", "\xe4\xb8" "x", r + "x"},
      {"truncated four-byte keeps one replacement", "\xf0\x9f\x98" "x", r + "x"},
      {"overlong two-byte", "\xc0\xaf", r + r},
      {"overlong three-byte", "\xe0\x80\xaf", r + r + r},
      {"surrogate", "\xed\xa0\x80", r + r + r},
      {"past U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected);
  }
}

// The second argument is a byte offset and length counts bytes. A length of 0 is the refusal, for
// a cut character as for an offset with no byte, so a loop that steps by length must test for it
// or it stands still.
TEST(DecodeUtf8Char, GivesCodePointAndLengthOrRefuses) {
  EXPECT_EQ(decode_utf8_char("\u00e9", 0).code, 0xE9u);
  EXPECT_EQ(decode_utf8_char("\u00e9", 0).length, 2u);
  EXPECT_EQ(decode_utf8_char("x\U0001F600", 1).code, 0x1F600u);
  EXPECT_EQ(decode_utf8_char("\xe2\x82", 0).length, 0u);
  EXPECT_EQ(decode_utf8_char("", 0).length, 0u);
  std::string out;
  for (char32_t code : {U'A', U'\u00e9', U'\u4e16', U'\U0001F600'}) append_utf8(out, code);
  EXPECT_EQ(out, "A\u00e9\u4e16\U0001F600");
}

TEST(DiagnosticText, WritesControlCharactersAsEscapesAndKeepsEverythingElse) {
  struct Case {
    const char* label;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "openai-plugin 1.2 ünï 微信", "openai-plugin 1.2 ünï 微信"},
      {"forged line", "x\n[prepare-provider] provider_id='evil'", "x\\n[prepare-provider] provider_id='evil'"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"terminal escape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control", "\xc2\x9b" "31m", "\\u009b31m"},
      {"invalid UTF-8", "a\xff\xc3", "a\\xff\\xc3"},
      {"backslashes stay", "C:\\dir\\n", "C:\\dir\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(diagnostic_text(c.text), c.written);
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(BoundedText, KeepsShortTextAndCutsLongTextBetweenHeadAndTail) {
  const std::string limit(kBoundedTextMaxBytes, 'a');
  struct Case {
    std::string name, text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", "tool failed"},
      {"exactly the limit", limit},
      {"one byte over", limit + "b"},
      {"3 MiB of error output", "HEAD" + std::string(3 << 20, 'x') + "last words"},
      {"two-byte characters", "[" + repeated("\u00e9", 20000) + "]"},
      {"three-byte characters, odd length", "<" + repeated("\u20ac", 7001) + ">"},
      {"four-byte characters", repeated("\U0001F600", 5000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = bounded_text(c.text);
    // The multibyte cases are 40002, 21005 and 20000 bytes long. If the limit were raised to such
    // a size, they would end in this branch and no longer test the cut.
    if (c.text.size() <= kBoundedTextMaxBytes) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    EXPECT_LE(cut.size(), kBoundedTextMaxBytes);
    // The leading [ puts the two-byte characters at odd offsets, so a cut at an even offset would
    // split one and fail here.
    EXPECT_TRUE(is_valid_utf8(cut));
    const std::size_t marker_at = cut.find(" ... [");
    ASSERT_NE(marker_at, std::string::npos);
    const std::size_t marker_end = cut.find(" bytes cut] ... ", marker_at);
    ASSERT_NE(marker_end, std::string::npos);
    const std::string head = cut.substr(0, marker_at);
    const std::string tail = cut.substr(marker_end + std::string_view(" bytes cut] ... ").size());
    const std::string count = cut.substr(marker_at + 6, marker_end - marker_at - 6);
    // Both ends kept at about half the room each, and the count is exactly what is missing.
    EXPECT_GT(head.size(), kBoundedTextMaxBytes / 2 - 64);
    // The 64 bytes leave room for the marker's share and for moving each cut to a character
    // boundary.
    EXPECT_GT(tail.size(), kBoundedTextMaxBytes / 2 - 64);
    EXPECT_TRUE(c.text.starts_with(head));
    EXPECT_TRUE(c.text.ends_with(tail));
    EXPECT_EQ(count, std::to_string(c.text.size() - head.size() - tail.size()));
  }
}

TEST(WithDetail, AddsTheBoundedDetailAfterItsSeparator) {
  EXPECT_EQ(with_detail("tool failed (exit code: 1)", ""), "tool failed (exit code: 1)");
  EXPECT_EQ(with_detail("tool failed (exit code: 1)", "no route"), "tool failed (exit code: 1). no route");
  EXPECT_EQ(with_detail("failed", "no route", ": "), "failed: no route");
  const std::string flood = std::string(1 << 20, 'x') + "last words";
  const std::string text = with_detail("failed", flood, ": ");
  // Only the detail is bounded; prefix and separator come on top, so the whole text may be longer
  // than kBoundedTextMaxBytes.
  EXPECT_EQ(text, "failed: " + bounded_text(flood));
  EXPECT_TRUE(text.ends_with("last words"));
}

}  // namespace
}  // namespace studio
