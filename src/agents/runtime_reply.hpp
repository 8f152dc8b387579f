#pragma once

// Reading the runtime tool's JSON replies leniently: a blank text or a value
// of the wrong kind counts as absent, malformed list elements are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"

namespace studio {

// The member's text, trimmed, when it is a string that is not blank.
std::optional<std::string> reply_text(const json& object, std::string_view key);

// The texts of a list, each trimmed, leaving out non-texts and blanks; empty
// when the value is no list.
std::vector<std::string> reply_text_list(const json& value);

}  // namespace studio
