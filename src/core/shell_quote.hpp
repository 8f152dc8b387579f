#pragma once

#include <string>
#include <string_view>

namespace studio {

// One shell word that the shell takes literally, whatever the text holds:
// the text in single quotes, each single quote inside written as '"'"'.
// Text from a user or a host enters a command line only through this.
std::string shell_single_quote(std::string_view text);

}  // namespace studio
