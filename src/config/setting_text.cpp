/*
 * Converts between the flat text settings of a form and typed JSON values. On the way in, rows are
 * cleaned, the nesting levels left below a dotted key are worked out, and each text is parsed with
 * that allowance. On the way out, a JSON tree is walked down to its leaves, and each leaf is
 * stored as text under its dotted key. The functions share no state; flattening adds to the map
 * its caller passes in.
 */
#include "config/setting_text.hpp"

#include <charconv>
#include <cstdint>

#include "core/json5.hpp"
#include "core/json_nesting.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

// An optional "-", then decimal digits only, within 64 bits. A leading "+"
// or a leading zero marks a phone number or a code ("+15550001", "0042"):
// read as a number it would lose what the user typed, so it stays text.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  if (text.starts_with('+')) return std::nullopt;
  // The size check lets a lone "0" through as a number.
  if (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') return std::nullopt;
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The characters are already checked, so what can fail here is the range: "9223372036854775808"
  // is one too large and stays text.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<SaveChannelSetting> clean_settings(std::vector<SaveChannelSetting> settings) {
  std::vector<SaveChannelSetting> kept;
  kept.reserve(settings.size());
  for (auto& setting : settings) {
    std::string key = trimmed(setting.key);
    std::string value = trimmed(setting.value);
    if (key.empty() || value.empty()) continue;
    kept.push_back({std::move(key), std::move(value)});
  }
  return kept;
}

json parse_setting_value(std::string_view key, std::string_view text, std::size_t max_depth) {
  std::string_view value = trim(text);
  bool object_text = value.starts_with('{') && value.ends_with('}');
  bool list_text = value.starts_with('[') && value.ends_with(']');
  // With no levels left, even "{}" would nest too deep, so bracketed text skips both parsers. Text
  // that both reject goes on to the checks below.
  if ((object_text || list_text) && max_depth > 0) {
    if (auto parsed = parse_json5(value, max_depth)) return std::move(*parsed);
    if (auto strict = parse_json_within(value, max_depth)) return std::move(*strict);
  }
  if (equals_ignoring_ascii_case(value, "true")) return true;
  if (equals_ignoring_ascii_case(value, "false")) return false;
  if (auto number = signed_decimal(value)) return *number;
  // Parts stay texts even when they look like numbers: "1, 2,,x" gives "1", "2" and "x". A text
  // without a comma is not made into a list here.
  if (key == "channels" && value.find(',') != std::string_view::npos) {
    json parts = json::array();
    for (auto& part : split_trimmed_non_empty(value, ',')) parts.push_back(std::move(part));
    return parts;
  }
  return std::string(value);
}

std::optional<std::size_t> setting_value_levels_left(std::size_t parent_levels, std::size_t key_parts) {
  // The value goes into the parent and one new object for every part but the last.
  const std::size_t above = parent_levels + (key_parts > 0 ? key_parts - 1 : 0);
  // A parent at level 3 and a key of two parts put the value's holder at level 4, leaving the
  // limit less 4. Exactly at the limit the result is 0, not absent: a plain value still fits
  // there, but no list or object.
  if (above > kJsonNestingLimit) return std::nullopt;
  return kJsonNestingLimit - above;
}

// Recurses with the path built so far: prefix "x" and {"a":{"b":1}} store "1" under "x.a.b".
// Entries already in the map stay unless the same dotted key comes up again, in which case the
// later value replaces the earlier.
void flatten_settings_value(const std::string& prefix, const json& value, FlatSettings& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      flatten_settings_value(prefix.empty() ? it.key() : prefix + "." + it.key(), it.value(), out);
    return;
  }
  if (prefix.empty()) return;
  if (auto text = stringify_flat_setting_value(value)) out[prefix] = std::move(*text);
}

std::optional<std::string> stringify_flat_setting_value(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value.dump();
    case json::value_t::string:
      return value.get<std::string>();
    // Inner lists are joined by the same call, so ["a",[" b ","c"],null] becomes "a,b,c". The
    // flag, set after the first kept piece, places the commas and tells a list with nothing to
    // show from one with text.
    case json::value_t::array: {
      std::string joined;
      bool any = false;
      for (const auto& element : value) {
        auto text = stringify_flat_setting_value(element);
        if (!text) continue;
        std::string_view piece = trim(*text);
        if (piece.empty()) continue;
        if (any) joined += ',';
        joined += piece;
        any = true;
      }
      if (!any) return std::nullopt;
      return joined;
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string> split_trimmed_non_empty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    std::size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
    std::string_view piece = trim(text.substr(start, length));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    // After a trailing separator this equals the text's size, which substr still accepts; the last
    // piece is then empty and dropped.
    start = end + 1;
  }
  return pieces;
}

bool is_plain_provider_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    // Explicit ranges keep the test independent of the locale, and bytes outside ASCII fail
    // whether char is signed or not.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace studio
