#include "common/field.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(Field, StartsBlankAndMovesTextCutOrPadded) {
  Field<5> f;
  EXPECT_EQ(f.view(), "     ");
  f = "AB";
  EXPECT_EQ(f.view(), "AB   ");
  f.set("ABCDEFG");
  EXPECT_EQ(f.view(), "ABCDE");
  Field<3> zeros('\0');
  EXPECT_EQ(zeros.view(), std::string_view("\0\0\0", 3));
  Field<4> g("X");
  EXPECT_EQ(g.str(), "X   ");
  EXPECT_EQ(padded("abc", 5), "abc  ");
  EXPECT_EQ(padded("abcdef", 2), "ab");
}

TEST(Field, ComparesAsThePaddedItem) {
  Field<10> chamada("VENDASG");
  EXPECT_TRUE(chamada == "VENDASG");
  EXPECT_TRUE(chamada == "VENDASG   ");
  EXPECT_FALSE(chamada == "VENDAS");
  EXPECT_FALSE(chamada == "VENDASG    X");  // longer than the item
  EXPECT_TRUE("VENDASG" == chamada);
  EXPECT_TRUE(Field<10>("F5") == Field<10>("F5"));
  EXPECT_FALSE(Field<10>("F5") == Field<10>("F8"));
}

TEST(FieldDesc, ReadsAndWritesInsideARecord) {
  constexpr FieldDesc kCodiemp{511, 3};
  EXPECT_EQ(kCodiemp.offset(), 510u);
  EXPECT_EQ(kCodiemp.end(), 513u);
  std::string record(8090, ' ');
  kCodiemp.put(record, "265");
  EXPECT_EQ(kCodiemp.in(std::string_view(record)), "265");
  EXPECT_EQ(record.substr(509, 5), " 265 ");
  kCodiemp.put(record, "1");
  EXPECT_EQ(kCodiemp.in(std::string_view(record)), "1  ");
  kCodiemp.copy(record, "9");  // copies without padding
  EXPECT_EQ(kCodiemp.in(std::string_view(record)), "9  ");
  kCodiemp.copy(record, "12345");
  EXPECT_EQ(record.substr(509, 5), " 123 ");
  std::span<char> span(record);
  FieldDesc{1, 2}.put(span, "XYZ");
  EXPECT_EQ(record.substr(0, 3), "XY ");
}

}  // namespace
}  // namespace qir
