/*
 * Finds JSON in text that may carry log lines around it, and reads single values out of the
 * result. The search tries the trimmed text as one value, then goes from bracket to bracket, where
 * a cheap look at the first member decides whether the JSON reader is started at all. The getters
 * share one pointer walk and differ in what they accept at its end; a missing place and an
 * unsuitable value both come back as absent. Nothing is kept between calls.
 */
#include "exec/output_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json_nesting.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::size_t kMaxDepth = 128;

// With `whole`, the range must be one value and nothing more; otherwise text after the value is
// allowed. The parser's error is dropped, because the caller answers a failure by trying the next
// bracket.
std::optional<json> read_value(const char* first, const char* last, bool whole) {
  if (!whole) return parse_json_prefix_within(first, last, kMaxDepth);
  auto value = parse_json_within(std::string_view(first, static_cast<std::size_t>(last - first)), kMaxDepth);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_space(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

// Past the closing quote of the string that starts at p, or nullptr.
const char* skip_string(const char* p, const char* end) {
  // A backslash also steps over the character after it, so the quote in \" does not end the
  // string.
  for (++p; p < end; ++p) {
    if (*p == '\\') ++p;
    else if (*p == '"') return p + 1;
  }
  return nullptr;
}

// Looser than JSON's number grammar: "[2024-01-02]" passes the check in may_open_value and is left
// for the reader to refuse.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether a value could start at this bracket, judged from its first member
// or element alone. Only positions where the JSON reader must fail are
// refused; this spares starting the reader at every "[info]" or "\x1b[0m" of
// a log.
bool may_open_value(const char* p, const char* end) {
  const bool object = *p == '{';
  p = skip_space(p + 1, end);
  if (p == end) return false;
  if (object) {
    if (*p == '}') return true;
    if (*p != '"') return false;
    p = skip_string(p, end);
    if (p == nullptr) return false;
    p = skip_space(p, end);
    // For an object, a quoted key and its colon are enough; the member's value is left to the
    // reader.
    return p < end && *p == ':';
  }
  const char c = *p;
  if (c == ']' || c == '[' || c == '{') return true;
  if (c == '"') {
    p = skip_string(p, end);
    if (p == nullptr) return false;
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    while (p < end && is_number_char(*p)) ++p;
  } else if (c == 't' || c == 'f' || c == 'n') {
    const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
  } else {
    return false;
  }
  p = skip_space(p, end);
  // After a first scalar only a comma or the closing bracket fits, so "[12:30]" is refused at the
  // colon while "[12]" goes on to the reader.
  return p < end && (*p == ',' || *p == ']');
}

// Walks a JSON pointer; a malformed pointer or a missing member leads nowhere.
const json* find_pointer(const json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const json* at = &value;
  std::size_t start = 1;
  for (;;) {
    std::size_t stop = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Both escapes are undone in one pass from the left, so "~01" becomes "~1" and not "/". A
      // "~" before anything else stays as it is.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '1' || raw[i + 1] == '0')) {
        token += raw[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // Array indexes are plain decimal: no sign, no leading zero.
      if (token.empty() || token[0] == '+' || (token[0] == '0' && token.size() > 1)) return nullptr;
      std::size_t index = 0;
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // An index too large for size_t, one with other characters after its digits such as "1x",
      // and one past the last element all lead nowhere.
      if (ec != std::errc() || end != token.data() + token.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (stop == std::string_view::npos) return at;
    start = stop + 1;
  }
}

// The sign is tested before rounding, so -0.4 is absent although it would round to 0. The cap has
// to come before the cast, since converting a double outside the u64 range is undefined.
std::optional<std::uint64_t> from_double(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  const double rounded = std::round(value);
  // 2^64 is the first double past the u64 range.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// Dropping everything but digits and points lets "1,234 tokens" give 1234 and "12.5%" give 13. A
// minus sign, a unit or an exponent is lost as well: "-5" gives 5, "1.2k" gives 1 and "1e3" gives
// 13.
std::optional<std::uint64_t> from_text(std::string_view text) {
  std::string_view kept_text = trim(text);
  if (kept_text.empty()) return std::nullopt;
  std::string digits;
  for (char c : kept_text)
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
  if (digits.empty()) return std::nullopt;
  const char* first = digits.data();
  const char* last = first + digits.size();
  std::uint64_t whole = 0;
  // Integers are tried first because a double cannot hold every integer above 2^53. With a point,
  // or past the u64 range, the text goes on to the double reading, where twenty nines end at the
  // cap.
  if (auto [end, ec] = std::from_chars(first, last, whole); ec == std::errc() && end == last) return whole;
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && end == last) return from_double(value);
  if (ec == std::errc::result_out_of_range && end == last) {
    // Too large for a double is infinite, so absent; too small rounds to 0.
    const std::string_view integer_part(first, std::min(digits.find('.'), digits.size()));
    // Four hundred nines have a non-zero integer part, so they are absent; a point, four hundred
    // zeros and a 1 have none, so they give 0.
    if (integer_part.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return 0;
  }
  // Reached when no number spans all the characters, as with "1.2.3" or a lone point.
  return std::nullopt;
}

}  // namespace

Result<json> parse_json_prefix_from_output(std::string_view text) {
  const std::string_view trimmed_text = trim(text);
  if (trimmed_text.empty()) return fail("Tarnwick command returned empty output");
  const char* first = trimmed_text.data();
  const char* last = first + trimmed_text.size();
  // The JSON reader stops at a NUL byte as at the end of its input; a text
  // holding one is never a whole JSON value.
  const bool has_nul = trimmed_text.find('\0') != std::string_view::npos;
  if (!has_nul) {
    if (auto whole = read_value(first, last, true)) return std::move(*whole);
  }
  // In `[info] {"a":1} done` the first bracket is refused at "i", then the object is read and
  // "done" ignored. A failed bracket moves the scan on by one character only, so a complete value
  // inside a broken outer one can be the answer.
  for (const char* p = first; p < last; ++p) {
    if (*p != '{' && *p != '[') continue;
    if (!may_open_value(p, last)) continue;
    if (auto value = read_value(p, last, false)) return std::move(*value);
  }
  return fail("failed to parse JSON from Tarnwick output");
}

std::optional<std::uint64_t> get_json_u64(const json& value, std::string_view pointer) {
  const json* at = find_pointer(value, pointer);
  if (at == nullptr) return std::nullopt;
  switch (at->type()) {
    case json::value_t::number_unsigned:
      return at->get<std::uint64_t>();
    case json::value_t::number_integer: {
      // The library's own parser stores non-negative integers as unsigned, so one found here was
      // built in code from a signed number.
      const auto v = at->get<std::int64_t>();
      if (v < 0) return std::nullopt;
      return static_cast<std::uint64_t>(v);
    }
    case json::value_t::number_float:
      return from_double(at->get<double>());
    case json::value_t::string:
      return from_text(at->get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<std::string> get_json_text(const json& value, std::string_view pointer) {
  const json* at = find_pointer(value, pointer);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  std::string_view text = trim(at->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The pointer refers into `value`, so it must not outlive it or be used after a change that moves
// or removes the element.
const json* get_json_value(const json& value, std::string_view pointer) { return find_pointer(value, pointer); }

}  // namespace studio
