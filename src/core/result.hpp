#pragma once

#include <expected>
#include <string>

namespace studio {

// Every operation answers its value or one English error text.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace studio
