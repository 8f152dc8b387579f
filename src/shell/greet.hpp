/*
 * Declares the greeting function, which answers through the shared Result type.
 */
#pragma once

#include <string>

#include "core/result.hpp"

namespace studio {

Result<std::string> greet(std::string name);

}  // namespace studio
