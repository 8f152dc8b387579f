#pragma once

// Machine-readable values inside output written for people.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

using json = nlohmann::json;

// The first JSON value in noisy output. The trimmed text as a whole when it is
// one value; otherwise the first "{" or "[" from the left at which one value
// reads (whatever follows it). Values nest at most 128 levels deep.
// Errors: "Tarnwick command returned empty output" for a blank text,
// "failed to parse JSON from Tarnwick output" when no value is found.
Result<json> parse_json_prefix_from_output(std::string_view text);

// An unsigned number at a JSON pointer ("/usage/updatedAt"): unsigned and
// non-negative integers as they are; other non-negative finite numbers rounded
// (halves away from zero) and capped at the largest u64; texts trimmed and
// reduced to their digits and points, then read as one of those. Anything
// else, or nothing at the pointer, is absent.
std::optional<std::uint64_t> get_json_u64(const json& value, std::string_view pointer);

// A text at a JSON pointer, trimmed of white space; absent when nothing is
// there, it is not a text, or it is blank.
std::optional<std::string> get_json_text(const json& value, std::string_view pointer);

// The value at a JSON pointer, or null when the pointer leads nowhere.
const json* get_json_value(const json& value, std::string_view pointer);

}  // namespace studio
