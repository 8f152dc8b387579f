/*
 * Words the errors for JSON values that do not fit a record, and holds two recursive walks over
 * such values. The message builders share describe_unexpected, which names the kind of value found
 * and, for scalars other than null, shows its content. The walks look for NUL bytes in strings and
 * copy a value into ordered_json; their stack use grows with the nesting.
 */
#include "core/record.hpp"

#include <charconv>
#include <cstdio>

#include "core/text.hpp"

namespace studio::codec {

namespace {

// A text as the reader quotes it: in double quotes, with escapes for quotes,
// backslashes and control characters.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // to_chars writes 1.0 as "1", which would read like an integer, so ".0" is added. The n in the
  // set exempts "inf" and "nan"; the e exempts forms such as 1e+30.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

bool json_holds_nul_byte(const json& value) {
  if (value.is_string()) return holds_nul_byte(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  for (const auto& item : value)
    if (json_holds_nul_byte(item)) return true;
  return false;
}

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed integers are fetched separately, since 18446744073709551615 does not fit
    // int64_t.
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    // Quoted before it is bounded, so the bound applies to the text with its escapes.
    case json::value_t::string: return "string " + bounded_text(debug_quoted(value.get_ref<const std::string&>()));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

// For a number of the right kind whose value is not accepted; invalid_type covers the wrong kind.
std::string invalid_value_integer(const json& value, std::string_view expected) {
  return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view word, const std::vector<std::string_view>& expected) {
  // The wording follows the number of choices: one gives "expected `a`", two "expected `a` or
  // `b`", three "expected one of `a`, `b`, `c`".
  std::string out = "unknown variant `" + bounded_text(word) + "`, ";
  if (expected.empty()) return out + "there are no variants";
  if (expected.size() == 1) return out + "expected `" + std::string(expected[0]) + "`";
  if (expected.size() == 2)
    return out + "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  out += "expected one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(expected[i]) + "`";
  }
  return out;
}

// Members are inserted in the order the source yields them, which for nlohmann's default json is
// sorted by key, not the order of the text. Integers keep their signedness; null and binary values
// both become null.
ordered_json to_ordered(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      ordered_json out = ordered_json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = to_ordered(it.value());
      return out;
    }
    case json::value_t::array: {
      ordered_json out = ordered_json::array();
      for (const auto& item : value) out.push_back(to_ordered(item));
      return out;
    }
    case json::value_t::string: return value.get_ref<const std::string&>();
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

}  // namespace studio::codec
