/*
 * Reads and rewrites text as UTF-8 bytes: strict decoding, encoding, lower-casing, trimming,
 * replacing invalid sequences, splitting, shortening and escaping. The functions that walk over
 * characters share one strict decoder, which answers length 0 where no valid character starts;
 * each caller then decides whether to keep, replace, escape or refuse the byte, and must itself
 * move on by at least one. The stream decoder keeps an unfinished character between calls to
 * `feed`, so `finish` has to follow the last one to give out what is still held.
 */
#include "core/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace studio {

namespace {

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Allowed range of the second byte for each lead byte; the later bytes are
// always 80..BF. This rejects overlong forms, surrogates and values past U+10FFFF.
struct LeadByte {
  std::size_t length;
  unsigned char second_low, second_high;
};

// Length 0 means that the byte can't start a multi-byte character: ASCII, continuation bytes, C0
// and C1 (only overlong forms) and F5 upwards (past U+10FFFF).
constexpr LeadByte lead_byte(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  // ED followed by A0 or more would be a surrogate. This test has to stand before the E1..EF one,
  // which would also match ED and allow too much.
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes at `at` begin a valid sequence that is cut short or broken:
// they are replaced together by one U+FFFD.
std::size_t invalid_prefix_length(std::string_view text, std::size_t at) {
  auto lead = lead_byte(static_cast<unsigned char>(text[at]));
  if (lead.length == 0 || at + 1 >= text.size()) return 1;
  auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lead.second_low || second > lead.second_high) return 1;
  // E2 82 41 gives 2: the lead and its good second byte are replaced together, and 41 is read
  // afresh as a letter.
  std::size_t n = 2;
  while (n < lead.length && at + n < text.size() && is_continuation(static_cast<unsigned char>(text[at + n]))) ++n;
  return n;
}

// Index of the first byte at or after `from` that is not ASCII, or the size.
std::size_t skip_ascii(std::string_view text, std::size_t from) {
  std::size_t i = from;
  const std::size_t n = text.size();
  // Tests eight bytes at once for a set high bit; the byte loop below then finds the exact place.
  // memcpy is used because the address need not be aligned.
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

constexpr bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Answers length 0 at the end of the text, for an invalid sequence and for one that the end cuts
// short, without telling these apart.
Utf8Char decode_utf8_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return {c, 1};
  auto lead = lead_byte(c);
  // Has to come before the later bytes are read, as it keeps those reads inside the text.
  if (lead.length == 0 || at + lead.length > text.size()) return {};
  auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lead.second_low || second > lead.second_high) return {};
  // Keeps only the lead byte's payload bits. For E2 82 AC the mask is 0xFF >> 4 = 0x0F, and the
  // code grows from 0x2 to 0x82 to 0x20AC.
  char32_t code = c & (0xFF >> (lead.length + 1));
  code = (code << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < lead.length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(next)) return {};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, lead.length};
}

// The code is not checked: the caller must pass a valid one, since a surrogate would come out as
// bytes that `decode_utf8_char` refuses.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_unicode_white_space(char32_t code) {
  if (code < 0x80) return is_ascii_white_space(static_cast<unsigned char>(code));
  switch (code) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Answers -1 for every other character, including the padding `=`.
int base64_digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Bytes outside A to Z must match exactly, so É and é count as different here.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Maps each character to exactly one other, without looking at its neighbours. Invalid bytes are
// copied as they are, and the result can differ from the input in byte length.
std::string unicode_lowercase(std::string_view text) {
  // Made once and kept for the whole process. If the locale can't be had it is null, and only
  // ASCII letters are lowered.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto one = decode_utf8_char(text, at);
    if (one.length == 0) {
      out += text[at++];
      continue;
    }
    char32_t code = one.code;
    if (code < 0x80) {
      if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    } else if (utf8 != static_cast<locale_t>(0)) {
      code = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), utf8));
    }
    append_utf8(out, code);
    at += one.length;
  }
  return out;
}

namespace {

// Characters that a word's case passes over (Unicode Case_Ignorable): the
// ASCII and Latin-1 ones, combining marks, and the common apostrophes and dots.
bool is_case_ignorable(char32_t code) {
  switch (code) {
    case U'\'': case U'.': case U':': case U'^': case U'`': case 0xA8: case 0xAD: case 0xAF: case 0xB4:
    case 0xB7: case 0xB8: case 0x0387: case 0x2018: case 0x2019: case 0x2024: case 0x2027:
      return true;
    default:
      return (code >= 0x0300 && code <= 0x036F) || (code >= 0x1AB0 && code <= 0x1AFF) ||
             (code >= 0x1DC0 && code <= 0x1DFF) || (code >= 0x20D0 && code <= 0x20FF) ||
             (code >= 0xFE20 && code <= 0xFE2F) || (code >= 0x200B && code <= 0x200F);
  }
}

// A letter with a case: one that the locale maps up or down.
bool is_cased(char32_t code, locale_t utf8) {
  if (code < 0x80) return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
  if (utf8 == static_cast<locale_t>(0)) return false;
  const auto wide = static_cast<wint_t>(code);
  return ::towlower_l(wide, utf8) != wide || ::towupper_l(wide, utf8) != wide;
}

}  // namespace

// Adds the two cases that a one-to-one mapping can't give: U+0130, which becomes two characters,
// and the capital sigma, whose form depends on its neighbours. The text is cut into pieces first
// so that those neighbours can be looked up in both directions.
std::string unicode_full_lowercase(std::string_view text) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  constexpr char32_t kCapitalSigma = 0x03A3;
  // Characters of the text, with invalid bytes kept as they are (length 0).
  struct Piece {
    std::size_t at;
    Utf8Char ch;
  };
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < text.size();) {
    auto one = decode_utf8_char(text, at);
    pieces.push_back({at, one});
    at += one.length == 0 ? 1 : one.length;
  }
  // Is there a cased letter next to pieces[i], passing over case-ignorable ones?
  auto cased_beside = [&](std::size_t i, int step) {
    // The index is signed so that stepping back from the first piece gives -1 and ends the loop
    // instead of wrapping round.
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + step;
         j >= 0 && j < static_cast<std::ptrdiff_t>(pieces.size()); j += step) {
      const auto& ch = pieces[static_cast<std::size_t>(j)].ch;
      // An invalid byte ends the word, just as the edge of the text does.
      if (ch.length == 0) return false;
      if (is_case_ignorable(ch.code)) continue;
      return is_cased(ch.code, utf8);
    }
    return false;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [at, ch] = pieces[i];
    if (ch.length == 0) {
      out += text[at];
      continue;
    }
    if (ch.code == 0x0130) {
      out += "i\u0307";
    } else if (ch.code == kCapitalSigma && cased_beside(i, -1) && !cased_beside(i, +1)) {
      // In ΟΔΟΣ the last sigma has a cased letter before it and none after, so it becomes the
      // final form ς. A sigma standing alone fails the first test and is lowered like other
      // letters.
      append_utf8(out, 0x03C2);
    } else {
      out += unicode_lowercase(text.substr(at, ch.length));
    }
  }
  return out;
}

// The result is a view into the caller's text and lives no longer than that. An invalid byte
// counts as content and stops the trimming at its end.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    auto c = static_cast<unsigned char>(text[begin]);
    if (c < 0x80) {
      if (!is_ascii_white_space(c)) break;
      ++begin;
      continue;
    }
    auto ch = decode_utf8_char(text, begin);
    if (ch.length == 0 || !is_unicode_white_space(ch.code)) break;
    begin += ch.length;
  }
  while (end > begin) {
    auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!is_ascii_white_space(c)) break;
      --end;
      continue;
    }
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    auto ch = decode_utf8_char(text, start);
    // The length must fit exactly, or stray bytes would be trimmed along with a space. For C2 A0
    // 80 the step back covers three bytes but the character has two, so nothing is removed.
    if (ch.length != end - start || !is_unicode_white_space(ch.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string nul_byte_text(std::string_view field) {
  if (field.empty()) return "a value holds a NUL byte";
  return "the value of `" + std::string(field) + "` holds a NUL byte";
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = skip_ascii(text, 0); at < text.size(); at = skip_ascii(text, at)) {
    auto one = decode_utf8_char(text, at);
    if (one.length == 0) return false;
    at += one.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string bytes) {
  // This view points into `bytes`, which therefore must not change before the function returns.
  std::string_view text = bytes;
  std::size_t i = 0;
  // Find the first invalid sequence; valid text is handed back unchanged.
  for (;;) {
    i = skip_ascii(text, i);
    if (i >= text.size()) return bytes;
    auto ch = decode_utf8_char(text, i);
    if (ch.length == 0) break;
    i += ch.length;
  }
  std::string out;
  out.reserve(bytes.size() + 16);
  out.append(text.substr(0, i));
  while (i < text.size()) {
    std::size_t plain = skip_ascii(text, i);
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i >= text.size()) break;
    auto ch = decode_utf8_char(text, i);
    if (ch.length != 0) {
      out.append(text.substr(i, ch.length));
      i += ch.length;
    } else {
      // Three bytes take the place of one to three, so the output can grow longer than the input.
      out += "\xEF\xBF\xBD";
      i += invalid_prefix_length(text, i);
    }
  }
  return out;
}

namespace {

// How many bytes at the end begin a sequence that is valid so far but short.
std::size_t incomplete_tail_length(std::string_view bytes) {
  // A character has at most four bytes, so an unfinished one has at most three.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t at = bytes.size() - back;
    auto c = static_cast<unsigned char>(bytes[at]);
    if (is_continuation(c)) continue;
    auto lead = lead_byte(c);
    // Nothing is held back when the character is complete or the byte can't start one (length 0).
    if (lead.length <= back) return 0;
    if (back >= 2) {
      auto second = static_cast<unsigned char>(bytes[at + 1]);
      // A wrong second byte can't be mended by later input, so the sequence is let through to be
      // replaced now.
      if (second < lead.second_low || second > lead.second_high) return 0;
    }
    // With E2 82 at the end, `back` is 2 and the lead asks for 3, so both bytes wait for the
    // third.
    return back;
  }
  return 0;
}

}  // namespace

// Answers the text that is certain so far, possibly none: E2 82 gives an empty string, and AC in
// the next call gives the whole €.
std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  const std::size_t keep = incomplete_tail_length(held_);
  std::string text = decode_utf8_lossy(held_.substr(0, held_.size() - keep));
  held_.erase(0, held_.size() - keep);
  return text;
}

// An unfinished character still held becomes one U+FFFD. The exchange empties `held_`, so the
// decoder can start on a new stream.
std::string Utf8StreamDecoder::finish() { return decode_utf8_lossy(std::exchange(held_, std::string())); }

// Gives one part more than there are separators: an empty text gives one empty part, and `a,`
// split at the comma gives `a` and an empty part. The parts point into the caller's text.
std::vector<std::string_view> split_view(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Keeps the beginning and the end of a long text with a marker between them, and the result,
// marker included, stays within the limit. This needs a limit larger than the marker, or the
// subtraction for `keep` would wrap.
std::string bounded_text(std::string_view text) {
  if (text.size() <= kBoundedTextMaxBytes) return std::string(text);
  // The longest marker this text can need: no more bytes are cut than it has.
  const std::size_t marker_room = (" ... [" + std::to_string(text.size()) + " bytes cut] ... ").size();
  const std::size_t keep = kBoundedTextMaxBytes - marker_room;
  auto is_continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  // If a cut falls inside a character, the head shrinks and the tail starts later. Both moves only
  // widen the cut, so no character is split and the limit still holds.
  std::size_t head = keep / 2;
  while (head > 0 && is_continuation(head)) --head;
  std::size_t tail_start = text.size() - (keep - keep / 2);
  while (tail_start < text.size() && is_continuation(tail_start)) ++tail_start;
  const std::size_t cut = tail_start - head;
  std::string out;
  out.reserve(kBoundedTextMaxBytes);
  out.append(text.substr(0, head));
  out += " ... [" + std::to_string(cut) + " bytes cut] ... ";
  out.append(text.substr(tail_start));
  return out;
}

// Only the detail is shortened, not the text before it. An empty detail leaves out the separator
// too.
std::string with_detail(std::string text, std::string_view detail, std::string_view separator) {
  if (detail.empty()) return text;
  text += separator;
  text += bounded_text(detail);
  return text;
}

// Writes control characters and invalid bytes as visible escapes and leaves other characters
// alone. A backslash is not escaped, so the result is for reading and can't be turned back into
// the original with certainty.
std::string diagnostic_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [&](const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      out += "\\n";
      ++at;
    } else if (byte == '\r') {
      out += "\\r";
      ++at;
    } else if (byte == '\t') {
      out += "\\t";
      ++at;
    } else if (byte < 0x20 || byte == 0x7f) {
      hex("\\x%02x", byte);
      ++at;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++at;
    } else {
      Utf8Char ch = decode_utf8_char(text, at);
      if (ch.length == 0) {
        hex("\\x%02x", byte);
        ++at;
      } else if (ch.code >= 0x80 && ch.code <= 0x9f) {
        hex("\\u%04x", static_cast<unsigned>(ch.code));
        at += ch.length;
      } else {
        out.append(text.substr(at, ch.length));
        at += ch.length;
      }
    }
  }
  return out;
}

}  // namespace studio
