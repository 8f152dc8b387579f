#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// Whether the address matches one of the scope's patterns ("https://*": the
// text before the star, compared without case for the scheme).
bool url_in_scope(std::string_view url, std::span<const std::string> scope);

// Hands the address to the desktop's default handler; an address outside the
// scope is refused and nothing is started.
Result<void> open_url(std::string_view url, std::span<const std::string> scope);

}  // namespace studio
