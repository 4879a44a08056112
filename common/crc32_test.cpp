#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace qir {
namespace {

// The check values of the standard's catalogue, and one changed byte anywhere changes it.
TEST(Crc32, GivesTheStandardCheckValuesAndSeesAnyChangedByte) {
  EXPECT_EQ(crc32(""), 0x00000000u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  const std::string entry = "P0000000001|000000101|1  |001|&0000123";
  for (std::size_t i = 0; i < entry.size(); ++i) {
    std::string changed = entry;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_NE(crc32(changed), crc32(entry)) << i;
  }
}

}  // namespace
}  // namespace qir
