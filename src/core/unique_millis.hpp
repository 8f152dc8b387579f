#pragma once

// Milliseconds for session ids made in one process: the clock's value, or
// the next value no earlier id got, so that two sessions started within the
// same millisecond never share an id. Not locked: its owner's lock guards it.

#include <cstdint>
#include <optional>

namespace studio {

class UniqueMillis {
 public:
  std::uint64_t next(std::uint64_t now_millis) {
    std::uint64_t millis = now_millis;
    if (last_ && millis <= *last_) millis = *last_ + 1;
    last_ = millis;
    return millis;
  }

 private:
  std::optional<std::uint64_t> last_;
};

}  // namespace studio
