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

// Every length and every start within a buffer (the eight-byte steps and the bytes
// left after them) gives what one bit at a time gives.
TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndStart) {
  const auto bitwise = [](std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
      c ^= static_cast<unsigned char>(b);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::string buffer;
  for (int i = 0; i < 300; ++i) buffer += static_cast<char>((i * 131 + 7) % 256);
  for (std::size_t start = 0; start < 9; ++start)
    for (std::size_t length = 0; start + length <= buffer.size(); ++length) {
      const std::string_view bytes = std::string_view(buffer).substr(start, length);
      ASSERT_EQ(crc32(bytes), bitwise(bytes)) << start << " " << length;
    }
}

}  // namespace
}  // namespace qir
