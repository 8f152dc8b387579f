// SipHash against the published 2-4 reference vectors (key 00..0f, message
// 00..n-1) and the 1-3 form with zero keys.

#include "core/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace studio {
namespace {

std::string counting_bytes(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(SipHash, TwoFourGivesTheReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(siphash(counting_bytes(c.length), k0, k1, 2, 4), c.hash);
  }
}

TEST(SipHash, OneThreeWithZeroKeysOverTextAndItsEndByte) {
  // The skill key "日本" in UTF-8 followed by 0xFF.
  EXPECT_EQ(siphash_1_3("\xe6\x97\xa5\xe6\x9c\xac\xff"), 0xdcce7340c368f80bULL);
  EXPECT_NE(siphash_1_3("\xe6\x97\xa5\xe6\x9c\xac"), siphash_1_3("\xe6\x97\xa5\xe6\x9c\xac\xff"));
}

}  // namespace
}  // namespace studio
