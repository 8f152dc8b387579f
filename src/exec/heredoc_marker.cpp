/*
 * Lengthens a here-document marker until no given text contains it, which happens at the latest
 * once it outgrows the longest text.
 */
#include "exec/heredoc_marker.hpp"

#include <algorithm>

namespace studio {

std::string heredoc_marker_avoiding(std::string marker, std::initializer_list<std::string_view> texts) {
  auto held = [&] {
    return std::any_of(texts.begin(), texts.end(),
                       [&](std::string_view text) { return text.find(marker) != std::string_view::npos; });
  };
  while (held()) marker += "_X";
  return marker;
}

}  // namespace studio
