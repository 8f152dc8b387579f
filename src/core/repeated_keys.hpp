#pragma once

// The keys a JSON text gave one object more than once. The JSON value keeps
// only the last of them; records refuse a repeated field, so the reader notes
// where the repeats were.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// One level of a JSON value: the keys repeated in this object, in the order
// of their repetition, and the same for the values below it. Holds only the
// places that lead to a repeat; an empty one means none.
struct RepeatedKeys {
  std::vector<std::string> keys;
  std::map<std::string, RepeatedKeys, std::less<>> members;
  std::map<std::size_t, RepeatedKeys> elements;

  // The level below this object's member or this list's element, or null when nothing there repeats.
  const RepeatedKeys* member(std::string_view key) const {
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
  }
  const RepeatedKeys* element(std::size_t index) const {
    auto found = elements.find(index);
    return found == elements.end() ? nullptr : &found->second;
  }
};

}  // namespace studio
