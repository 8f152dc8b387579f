#pragma once

#include <string_view>

#include "core/result.hpp"

namespace studio {

// Opens a new terminal window (the desktop's `x-terminal-emulator`) that runs
// one shell line, and waits for the launcher to end.
Result<void> try_open_terminal_for_oauth_login(std::string_view shell_line);

}  // namespace studio
