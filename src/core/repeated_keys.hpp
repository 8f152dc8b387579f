#pragma once

// The keys a JSON text gave one object more than once. The JSON value keeps
// only the last of them; records refuse a repeated field, so the reader notes
// where the repeats were.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace studio {

// Hashes text that comes from outside with a key drawn once per process, so
// that no text can be written to make its keys collide.
struct OutsideTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const;
};

// One level of a JSON value: the keys repeated in this object, in the order
// of their repetition, and the same for the values below it. Holds only the
// places that lead to a repeat; an empty one means none.
class RepeatedKeys {
 public:
  std::map<std::string, RepeatedKeys, std::less<>> members;
  std::map<std::size_t, RepeatedKeys> elements;

  // In the order of their first repetition.
  const std::vector<std::string>& keys() const { return keys_; }
  // A key noted again keeps its first place.
  void note(const std::string& key) {
    if (noted_.insert(key).second) keys_.push_back(key);
  }

  // The level below this object's member or this list's element, or null when nothing there repeats.
  const RepeatedKeys* member(std::string_view key) const {
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
  }
  const RepeatedKeys* element(std::size_t index) const {
    auto found = elements.find(index);
    return found == elements.end() ? nullptr : &found->second;
  }

 private:
  std::vector<std::string> keys_;
  // The same keys, so that a repeat is found without walking the list.
  std::unordered_set<std::string, OutsideTextHash, std::equal_to<>> noted_;
};

}  // namespace studio
