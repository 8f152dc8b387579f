/*
 * Parses JSON5 text into a json value in one scan, without recursion. The loop in read() keeps a
 * stack of pointers to the containers being filled and a slot for the next value. The scalar,
 * string and name readers fill that slot or the key and advance the shared cursor p_. A helper
 * that fails records a position and cause through set_error and returns false; read() then has
 * failure() turn them into a text with line and column.
 */
#include "core/json5.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

#include "core/text.hpp"
#include "core/unicode_identifier.hpp"

namespace studio {

namespace {

// Bytes that a string copies without a second look: ASCII but for the quotes,
// the backslash and the two line breaks.
constexpr std::array<bool, 256> plain_string_bytes = [] {
  // Bytes from 0x80 up stay false, which sends them to read_string's decoding branch, where their
  // UTF-8 is checked. Raw control characters such as a tab count as plain.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x80; ++c) table[c] = true;
  for (char c : {'"', '\'', '\\', '\n', '\r'}) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Setting bit 0x20 folds letters to lower case: 'B' (0x42) becomes 'b' (0x62), so 98 - 97 + 10 =
// 11. Callers take -1 as the end of a digit run or a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

bool is_json5_space(char32_t code) {
  switch (code) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

// Serves the line count in failure(); comments and strings test for breaks themselves, so a change
// here moves reported positions, not what parses.
constexpr bool is_line_terminator(char32_t code) {
  return code == '\n' || code == '\r' || code == 0x2028 || code == 0x2029;
}

// Reads a number text of digits, points, signs and exponents in the C locale,
// whatever the program's locale says.
double read_double(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars leaves value at 0 when the number is out of range, so its result counts just when
  // there is no error and the whole token matched.
  if (ec == std::errc() && end == token.data() + token.size()) return value;
  // Out of range: the C library answers infinity or zero as the number's sign says.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string copy(token);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Holds pointers into the text, which must outlive the read. Helpers that return bool leave p_
// just past what they consumed on success; before returning false they have called set_error,
// because failure() measures from error_at_.
class Reader {
 public:
  Reader(std::string_view text, std::size_t limit)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), limit_(limit) {}

  // Alternates between filling the slot and finding the next one. For {a:[1,]} the object opens,
  // then the list in a's slot; after 1 the trailing comma lets the list close, and the inner loop
  // goes round again to close the object and return root.
  Result<json> read() {
    json root;
    // These pointers stay valid because a container gains members just while it is innermost: when
    // a list grows and moves its elements, none of them is open.
    std::vector<json*> open;  // the containers being filled, outermost first
    json* slot = &root;       // where the next value goes
    std::string key;
    for (;;) {
      if (!skip_space()) return failure();
      if (p_ == end_) return fault(p_);
      bool closed = true;
      // open.size() is the depth already reached: with a limit of 2, "[[[" is refused at the third
      // bracket, before its list is built. Scalars pass even at limit 0.
      if ((*p_ == '{' || *p_ == '[') && open.size() >= limit_) {
        set_error(p_, json_nesting_limit_text(limit_));
        return failure();
      }
      if (*p_ == '{') {
        ++p_;
        *slot = json::object();
        open.push_back(slot);
        if (!skip_space()) return failure();
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          open.pop_back();
        } else {
          if (!read_member_name(key)) return failure();
          // For a repeated name operator[] returns the existing member, so the later value
          // overwrites the earlier one.
          slot = &(*open.back())[key];
          closed = false;
        }
      } else if (*p_ == '[') {
        ++p_;
        *slot = json::array();
        open.push_back(slot);
        if (!skip_space()) return failure();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          open.pop_back();
        } else {
          // The element exists as null before its value is read. Nothing has been checked yet: for
          // "[,]" it is read_scalar that refuses the comma.
          slot = &open.back()->emplace_back();
          closed = false;
        }
      } else if (!read_scalar(*slot)) {
        return failure();
      }
      if (!closed) continue;

      // After a complete value: close containers, or find the next slot.
      for (;;) {
        if (!skip_space()) return failure();
        if (open.empty()) {
          if (p_ != end_) return fault(p_);
          return root;
        }
        if (p_ == end_) return fault(p_);
        json* top = open.back();
        const bool object = top->is_object();
        const char close = object ? '}' : ']';
        if (*p_ == close) {
          ++p_;
          open.pop_back();
          // Closing a container completes a value in its parent, so the same checks run again one
          // level up.
          continue;
        }
        if (*p_ != ',') return fault(p_);
        ++p_;
        if (!skip_space()) return failure();
        if (p_ < end_ && *p_ == close) {
          ++p_;
          open.pop_back();
          continue;
        }
        if (object) {
          if (!read_member_name(key)) return failure();
          slot = &(*top)[key];
        } else {
          slot = &top->emplace_back();
        }
        break;
      }
    }
  }

 private:
  std::string_view text_;
  const char* p_;
  const char* end_;
  std::size_t limit_;
  const char* error_at_ = nullptr;
  std::string error_;

  // ---- errors ----

  bool set_error(const char* at, std::string what) {
    error_at_ = at;
    error_ = std::move(what);
    return false;
  }

  // What is wrong at a place where no value, name or punctuation fits.
  bool unexpected(const char* at) {
    if (at >= end_) return set_error(end_, "unexpected end of input");
    auto ch = decode_utf8_char(text_, static_cast<std::size_t>(at - text_.data()));
    if (ch.length == 0) return set_error(at, "invalid UTF-8");
    if (ch.code < 0x20 || (ch.code >= 0x7F && ch.code < 0xA0)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(ch.code));
      return set_error(at, std::string("unexpected character ") + hex);
    }
    return set_error(at, "unexpected character '" + std::string(at, ch.length) + "'");
  }

  std::unexpected<std::string> fault(const char* at) {
    unexpected(at);
    return failure();
  }

  std::unexpected<std::string> failure() const {
    std::size_t line = 1, column = 1;
    std::size_t i = 0;
    const std::size_t stop = static_cast<std::size_t>(error_at_ - text_.data());
    while (i < stop) {
      auto ch = decode_utf8_char(text_, i);
      std::size_t step = ch.length == 0 ? 1 : ch.length;
      if (ch.length != 0 && is_line_terminator(ch.code)) {
        if (ch.code == '\r' && i + 1 < stop && text_[i + 1] == '\n') ++step;
        ++line;
        column = 1;
      } else {
        ++column;
      }
      i += step;
    }
    return fail(error_ + " at line " + std::to_string(line) + ", column " + std::to_string(column));
  }

  // ---- white space and comments ----

  bool skip_space() {
    // Returns true at the first character that is neither white space nor comment, and false just
    // for a bad comment. A lone slash or undecodable byte stays at p_, where the caller reports it
    // as unexpected.
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++p_;
      } else if (c == '/') {
        if (p_ + 1 >= end_) return true;
        if (p_[1] == '/') {
          if (!skip_line_comment()) return false;
        } else if (p_[1] == '*') {
          if (!skip_block_comment()) return false;
        } else {
          return true;
        }
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        auto ch = decode_utf8_char(text_, offset());
        if (ch.length == 0 || !is_json5_space(ch.code)) return true;
        p_ += ch.length;
      } else {
        return true;
      }
    }
    return true;
  }

  // Leaves the line break for skip_space. The end of the text also ends the comment, which is not
  // an error.
  bool skip_line_comment() {
    p_ += 2;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '\n' || c == '\r') return true;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      auto ch = decode_utf8_char(text_, offset());
      if (ch.length == 0) return set_error(p_, "invalid UTF-8");
      if (ch.code == 0x2028 || ch.code == 0x2029) return true;
      p_ += ch.length;
    }
    return true;
  }

  bool skip_block_comment() {
    const char* start = p_;
    p_ += 2;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '*' && p_ + 1 < end_ && p_[1] == '/') {
        p_ += 2;
        return true;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      auto ch = decode_utf8_char(text_, offset());
      if (ch.length == 0) return set_error(p_, "invalid UTF-8");
      p_ += ch.length;
    }
    return set_error(start, "unterminated comment");
  }

  std::size_t offset() const { return static_cast<std::size_t>(p_ - text_.data()); }

  // ---- values ----

  bool read_scalar(json& out) {
    switch (*p_) {
      case '"':
      case '\'': {
        out = json::string_t();
        return read_string(out.get_ref<json::string_t&>());
      }
      case 't':
        out = true;
        return read_word("true");
      case 'f':
        out = false;
        return read_word("false");
      case 'n':
        out = nullptr;
        return read_word("null");
      default:
        if (is_digit(*p_) || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'I' || *p_ == 'N')
          return read_number(out);
        return unexpected(p_);
    }
  }

  // A literal word, which must not run on into a longer name ("nullable").
  bool read_word(std::string_view word) {
    for (char expected : word) {
      if (p_ == end_ || *p_ != expected) return unexpected(p_);
      ++p_;
    }
    return !continues_name() || unexpected(p_);
  }

  // A backslash counts as a continuation because it could begin an escaped name character.
  // Undecodable bytes answer false here and are reported when read() next looks for punctuation.
  bool continues_name() const {
    if (p_ >= end_) return false;
    if (*p_ == '\\') return true;
    auto ch = decode_utf8_char(text_, offset());
    return ch.length != 0 && is_identifier_part(ch.code);
  }

  // Checks the grammar first, then picks the type. A plain run of digits becomes an integer if it
  // fits; a point, an exponent or an oversized run gives a double. So 5 is unsigned, -5 signed,
  // and "5." and 5e0 are doubles.
  bool read_number(json& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') {
      negative = *p_ == '-';
      ++p_;
    }
    if (p_ == end_) return unexpected(p_);
    if (*p_ == 'I' || *p_ == 'N') {
      const bool infinity = *p_ == 'I';
      for (char expected : std::string_view(infinity ? "Infinity" : "NaN")) {
        if (p_ == end_ || *p_ != expected) return set_error(start, "invalid number");
        ++p_;
      }
      if (continues_name()) return set_error(start, "invalid number");
      if (infinity) out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      else out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (*p_ == '0' && p_ + 1 < end_ && (p_[1] | 0x20) == 'x') return read_hex(out, start, negative);

    const char* int_start = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    const std::size_t int_digits = static_cast<std::size_t>(p_ - int_start);
    // A zero may stand alone or before a point or exponent: 0 and 0.5 pass, 012 is refused.
    if (int_digits > 1 && *int_start == '0') return set_error(start, "invalid number");
    bool fraction = false;
    std::size_t fraction_digits = 0;
    if (p_ < end_ && *p_ == '.') {
      fraction = true;
      ++p_;
      const char* f = p_;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      fraction_digits = static_cast<std::size_t>(p_ - f);
    }
    if (int_digits == 0 && fraction_digits == 0) return set_error(start, "invalid number");
    bool exponent = false;
    if (p_ < end_ && (*p_ | 0x20) == 'e') {
      exponent = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* e = p_;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      if (p_ == e) return set_error(start, "invalid number");
    }
    if (p_ < end_ && (is_digit(*p_) || continues_name())) return set_error(start, "invalid number");

    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (!fraction && !exponent) {
      std::uint64_t magnitude = 0;
      // Starts after the sign, which from_chars does not take for unsigned types.
      // 18446744073709551615 fits; one more overflows and ends in read_double, as does
      // -9223372036854775809, which store_integer declines.
      auto [end, ec] = std::from_chars(int_start, int_start + int_digits, magnitude);
      if (ec == std::errc() && end == int_start + int_digits && store_integer(out, magnitude, negative)) return true;
    }
    out = read_double(token);
    return true;
  }

  // Builds an integer and a double side by side, since the size is known only after the last
  // digit. 0x1F gives 1, then 1 * 16 + 15 = 31. The double is stored when the magnitude passes 64
  // bits or a negative value falls below -2^63.
  bool read_hex(json& out, const char* start, bool negative) {
    p_ += 2;
    const char* digits = p_;
    std::uint64_t magnitude = 0;
    double approximate = 0;
    bool overflow = false;
    while (p_ < end_ && hex_value(*p_) >= 0) {
      const int v = hex_value(*p_);
      // Tested before the shift, while the top four bits are still there: above 0x0FFFFFFFFFFFFFFF
      // the shift would drop the leading digit. Sixteen F digits fit, a seventeenth overflows.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
      magnitude = (magnitude << 4) | static_cast<std::uint64_t>(v);
      approximate = approximate * 16 + v;
      ++p_;
    }
    if (p_ == digits || (p_ < end_ && (is_digit(*p_) || continues_name()))) return set_error(start, "invalid number");
    if (overflow || !store_integer(out, magnitude, negative)) out = negative ? -approximate : approximate;
    return true;
  }

  // Integers as the JSON reader keeps them: unsigned when not negative, signed
  // when negative (so -0 is a signed zero), floating point when out of range.
  static bool store_integer(json& out, std::uint64_t magnitude, bool negative) {
    if (!negative) {
      out = magnitude;
      return true;
    }
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (magnitude > limit) return false;
    // 2^63 cannot be cast to int64_t and negated without overflow, so the minimum is stored
    // directly.
    out = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  // Expects p_ at the opening quote and appends to out. Plain bytes are copied in runs; the other
  // kind of quote is ordinary text, as in "it's".
  bool read_string(std::string& out) {
    const char quote = *p_++;
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && plain_string_bytes[static_cast<unsigned char>(*p_)]) ++p_;
      out.append(run, p_);
      if (p_ == end_) return unexpected(p_);
      const char c = *p_;
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c == '"' || c == '\'') {
        out += c;
        ++p_;
      } else if (c == '\\') {
        if (!read_escape(out)) return false;
      } else if (c == '\n' || c == '\r') {
        return set_error(p_, "unescaped line break in string");
      } else {
        auto ch = decode_utf8_char(text_, offset());
        if (ch.length == 0) return set_error(p_, "invalid UTF-8");
        out.append(p_, ch.length);
        p_ += ch.length;
      }
    }
  }

  bool read_escape(std::string& out) {
    const char* start = p_;
    ++p_;
    if (p_ == end_) return unexpected(p_);
    const char c = *p_;
    switch (c) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '0':
        if (p_ + 1 < end_ && is_digit(p_[1])) return set_error(start, "invalid escape sequence");
        out += '\0';
        break;
      case 'x': {
        // The digits name a code point, not a raw byte: \xE9 is 14 * 16 + 9 = 233, which is
        // appended as two UTF-8 bytes.
        int high = p_ + 2 < end_ ? hex_value(p_[1]) : -1;
        int low = p_ + 2 < end_ ? hex_value(p_[2]) : -1;
        if (high < 0 || low < 0) return set_error(start, "invalid escape sequence");
        append_utf8(out, static_cast<char32_t>(high * 16 + low));
        p_ += 2;
        break;
      }
      case 'u': {
        char32_t code = 0;
        // Back to the backslash, because read_unicode_escape expects the whole escape at p_.
        --p_;
        if (!read_unicode_escape(code)) return false;
        append_utf8(out, code);
        return true;
      }
      case '\r':
        if (p_ + 1 < end_ && p_[1] == '\n') ++p_;
        break;
      case '\n':
        break;
      default:
        if (is_digit(c)) return set_error(start, "invalid escape sequence");
        if (static_cast<unsigned char>(c) >= 0x80) {
          auto ch = decode_utf8_char(text_, offset());
          if (ch.length == 0) return set_error(p_, "invalid UTF-8");
          // An escaped line or paragraph separator continues the line.
          if (ch.code != 0x2028 && ch.code != 0x2029) out.append(p_, ch.length);
          p_ += ch.length;
          return true;
        }
        out += c;  // any other character stands for itself
    }
    ++p_;
    return true;
  }

  // "\uXXXX" at p_, a surrogate pair taken together; a lone surrogate has no
  // UTF-8 form and is refused.
  bool read_unicode_escape(char32_t& code) {
    const char* start = p_;
    auto four = [&](char32_t& value) {
      if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
      value = 0;
      for (int i = 2; i < 6; ++i) {
        int v = hex_value(p_[i]);
        if (v < 0) return false;
        value = value * 16 + static_cast<char32_t>(v);
      }
      p_ += 6;
      return true;
    };
    if (!four(code)) return set_error(start, "invalid escape sequence");
    if (code >= 0xDC00 && code <= 0xDFFF) return set_error(start, "invalid escape sequence");
    if (code >= 0xD800 && code <= 0xDBFF) {
      char32_t low = 0;
      if (!four(low) || low < 0xDC00 || low > 0xDFFF) return set_error(start, "invalid escape sequence");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    return true;
  }

  // An unquoted member name: an identifier name, "\uXXXX" escapes included.
  bool read_member_name(std::string& key) {
    // read() reuses one key string and the readers append to it, so it must be emptied first.
    // Quoted and bare names share the ending below, which also consumes the colon.
    key.clear();
    if (p_ == end_) return unexpected(p_);
    if (*p_ == '"' || *p_ == '\'') {
      if (!read_string(key)) return false;
    } else {
      bool first = true;
      while (p_ < end_) {
        const char* at = p_;
        char32_t code = 0;
        if (*p_ == '\\') {
          if (!read_unicode_escape(code)) return false;
          if (!(first ? is_identifier_start(code) : is_identifier_part(code)))
            return set_error(at, "invalid escape sequence");
        } else {
          auto ch = decode_utf8_char(text_, offset());
          if (ch.length == 0) {
            if (first) return unexpected(p_);
            break;
          }
          code = ch.code;
          if (!(first ? is_identifier_start(code) : is_identifier_part(code))) {
            if (first) return unexpected(p_);
            // Past the first character, a character that fits no name simply ends it. The colon
            // check below then judges it: "a-b:1" is refused at the minus.
            break;
          }
          p_ += ch.length;
        }
        append_utf8(key, code);
        first = false;
      }
    }
    if (!skip_space()) return false;
    if (p_ == end_ || *p_ != ':') return unexpected(p_);
    ++p_;
    return true;
  }
};

}  // namespace

Result<json> parse_json5(std::string_view text, std::size_t limit) { return Reader(text, limit).read(); }

}  // namespace studio
