/*
 * Puts the given name into a fixed greeting, refusing no input.
 */
#include "shell/greet.hpp"

namespace studio {

Result<std::string> greet(std::string name) {
  return "Hello, " + name + "! Tarnwick Studio is ready to look after your wicks.";
}

}  // namespace studio
