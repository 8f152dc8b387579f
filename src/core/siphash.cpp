/*
 * Computes a keyed 64-bit hash: the two key words seed a four-word state, the input is absorbed in
 * words of eight bytes, and further rounds mix the state before it is folded into one result.
 * Equal bytes, key and round counts give the same hash on every machine.
 */
#include "core/siphash.hpp"

#include <bit>

namespace studio {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word, int rounds) {
    v3 ^= word;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= word;
  }
};

// Eight bytes as a little-endian word, whatever the machine's byte order.
std::uint64_t load_le(const unsigned char* p, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1, int compression_rounds,
                      int finalization_rounds) {
  SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
             key1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // 13 bytes give a `whole` of 8: one full word, then a last word made of five bytes and 13 << 56.
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t at = 0; at < whole; at += 8) s.absorb(load_le(data + at, 8), compression_rounds);
  // The last word holds the remaining bytes and the length's low byte on top.
  std::uint64_t last = load_le(data + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56);
  // Absorbed even when no bytes remain, so that the length still counts.
  s.absorb(last, compression_rounds);
  // Separates the finalization from the absorbing of input.
  s.v2 ^= 0xff;
  for (int i = 0; i < finalization_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace studio
