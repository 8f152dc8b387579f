#pragma once

// A JSON5 reader that produces the same values as the JSON reader: comments,
// trailing commas, single-quoted strings, unquoted member names, hexadecimal
// numbers, leading and trailing decimal points, explicit plus signs,
// Infinity and NaN, escaped line breaks in strings and the wider JSON5 white
// space. Strict JSON reads to exactly the value nlohmann-json gives it.

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json_nesting.hpp"
#include "core/result.hpp"

namespace studio {

using json = nlohmann::json;

// The value, or a text such as "unexpected character '}' at line 3, column 9"
// (lines and columns count from 1; columns count characters). An object or
// list that would open deeper than `limit` levels fails with
// "nested deeper than <limit> levels at line ..., column ...".
Result<json> parse_json5(std::string_view text, std::size_t limit = kJsonNestingLimit);

}  // namespace studio
