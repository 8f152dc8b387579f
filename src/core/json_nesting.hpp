#pragma once

// One nesting limit for every JSON value the program reads or builds. The
// JSON library copies, compares and prints values recursively, so a value
// nested without bound would overrun the stack; everything that arrives from
// outside is held to this depth before any of that happens.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/repeated_keys.hpp"
#include "core/result.hpp"

namespace studio {

using json = nlohmann::json;

// Levels of objects and lists: 1 for {} or [1], 2 for {"a":[1]}.
inline constexpr std::size_t kJsonNestingLimit = 256;

// "nested deeper than 256 levels", the cause every refusal names.
std::string json_nesting_limit_text(std::size_t limit = kJsonNestingLimit);

// Whether an error text is (or begins with) that cause.
bool is_json_nesting_error(std::string_view error);

// Whether the value's levels (a scalar has none) stay within `limit`, counted
// without recursion and without walking past the limit.
bool json_nests_within(const json& value, std::size_t limit = kJsonNestingLimit);

// Strict JSON that nests at most `limit` levels; the whole text is one value.
// Error: the JSON reader's text, or json_nesting_limit_text(limit).
Result<json> parse_json_within(std::string_view text, std::size_t limit = kJsonNestingLimit);

// A whole JSON text read, and the keys it gave an object more than once.
struct JsonText {
  json value;
  RepeatedKeys repeated;
};

// Strict JSON of any depth (the reader of the value judges its depth), with
// the keys repeated in its first `noted_levels` levels noted: a value nested
// deeper is refused whole anyway. Error: the JSON reader's text.
Result<JsonText> parse_json_noting_repeats(std::string_view text, std::size_t noted_levels = kJsonNestingLimit);

// The strict JSON value at the start of [first, last), whatever follows it.
std::optional<json> parse_json_prefix_within(const char* first, const char* last, std::size_t limit);

}  // namespace studio
