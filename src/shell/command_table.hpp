#pragma once

#include <span>

#include "shell/command.hpp"

namespace studio {

// The 61 commands of the application.
std::span<const CommandDef> command_table();

}  // namespace studio
