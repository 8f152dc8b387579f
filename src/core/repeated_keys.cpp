/*
 * Draws the two key words on the first call and keeps them, since equal text must hash alike as
 * long as the process runs.
 */
#include "core/repeated_keys.hpp"

#include <random>

#include "core/siphash.hpp"

namespace studio {

std::size_t OutsideTextHash::operator()(std::string_view text) const {
  static const auto key = [] {
    std::random_device source;
    auto draw = [&] { return (std::uint64_t{source()} << 32) | source(); };
    return std::pair{draw(), draw()};
  }();
  return static_cast<std::size_t>(siphash_1_3(text, key.first, key.second));
}

}  // namespace studio
