#pragma once

// Text helpers shared by every subsystem. Texts are UTF-8; "white space" means
// the Unicode White_Space characters (ASCII blanks, NEL, no-break spaces, the
// typographic spaces, line and paragraph separators, ideographic space).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// One UTF-8 character at a position: its code point and its length in bytes,
// or length 0 when the bytes there are not a valid, shortest-form sequence.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Char decode_utf8_char(std::string_view text, std::size_t at);

void append_utf8(std::string& out, char32_t code);

bool is_unicode_white_space(char32_t code);

// White space removed at both ends.
std::string_view trim(std::string_view text);
inline std::string trimmed(std::string_view text) { return std::string(trim(text)); }
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// The parts between separators, empty ones included: "a,,b" gives three and
// "" gives one empty part. The parts point into the text.
std::vector<std::string_view> split_view(std::string_view text, char separator);

// Lower case by the Unicode simple (one character to one) mapping; ASCII only
// when the C.UTF-8 locale is missing. Bytes that are not valid UTF-8 stay.
std::string unicode_lowercase(std::string_view text);

// Lower case by the full mapping: the simple one, except that U+0130 becomes
// "i" and U+0307, and a capital sigma that ends a word becomes U+03C2.
std::string unicode_full_lowercase(std::string_view text);

// Only A to Z lowered, so byte positions stay those of the original text.
std::string ascii_lowercase(std::string_view text);

// The same text when ASCII letters are folded to lower case on both sides.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value (0 to 63) of one digit of standard base64, or -1 for any other character.
int base64_digit_value(char c);

// Every byte belongs to a valid, shortest-form UTF-8 sequence.
bool is_valid_utf8(std::string_view text);

// A program gets its arguments, environment and command lines as C strings,
// which end at the first NUL byte: a text holding one would reach it cut.
inline bool holds_nul_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The refusal of such a text: "the value of `<field>` holds a NUL byte", or
// "a value holds a NUL byte" where the field is not known.
std::string nul_byte_text(std::string_view field = {});

// Program output as text: every invalid UTF-8 sequence (each maximal invalid
// part) becomes U+FFFD. Valid input comes back as it is, without a copy.
std::string decode_utf8_lossy(std::string bytes);

// Outside text made safe for one diagnostic line: control characters (below
// 0x20, 0x7F and U+0080..U+009F) written as escapes ("\n", "\x1b",
// "\u009b"), so the text can neither start a line of its own nor steer a
// terminal. Invalid UTF-8 bytes are written as "\xNN".
std::string diagnostic_text(std::string_view text);

// Outside text (program output, a request value, a reply body) as it may go
// into an error text, a `message` or a `sourceError`: at most 16 KiB, longer
// text keeps its head and its tail (where a tool's last words are) with
// " ... [N bytes cut] ... " between them, N the bytes left out. The cut never
// splits a UTF-8 character.
inline constexpr std::size_t kBoundedTextMaxBytes = 16 * 1024;
std::string bounded_text(std::string_view text);

// "<text><separator><detail>" with the detail bounded as above, or the text
// alone when there is no detail.
std::string with_detail(std::string text, std::string_view detail, std::string_view separator = ". ");

// decode_utf8_lossy for a byte stream read in pieces: a character cut between
// two pieces is held back until the rest arrives, so it is not replaced.
class Utf8StreamDecoder {
 public:
  // The text of the bytes so far, without the start of a character that
  // later bytes may still complete.
  std::string feed(std::string_view bytes);
  // What is held back, decoded as it is (end of the stream).
  std::string finish();

 private:
  std::string held_;
};

}  // namespace studio
