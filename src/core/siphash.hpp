#pragma once

// SipHash, keyed 64-bit hashing of a byte string, with the number of
// compression and finalisation rounds chosen by the caller (2-4 is the
// published standard form, 1-3 the faster variant).

#include <cstdint>
#include <string_view>

namespace studio {

std::uint64_t siphash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1, int compression_rounds,
                      int finalization_rounds);

inline std::uint64_t siphash_1_3(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0) {
  return siphash(bytes, key0, key1, 1, 3);
}

}  // namespace studio
