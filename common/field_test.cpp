/*
 * Shows that fields start blank, cut or pad text, and compare as blank-padded items. Descriptors
 * count positions from 1. adjacent joins fields at compile time, and repeated groups place entry
 * fields by entry number.
 */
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
  // Field(char) fills every byte with that char, here zero bytes.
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
  // Text longer than the item never compares equal, even though its first 10 bytes match.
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
  // Position 511 is offset 510, so substr(509, 5) shows the blank before and after the field.
  EXPECT_EQ(record.substr(509, 5), " 265 ");
  kCodiemp.put(record, "1");
  EXPECT_EQ(kCodiemp.in(std::string_view(record)), "1  ");
  // copy writes only its bytes and no padding; here the blanks left by the earlier put keep the
  // field at "9  ".
  kCodiemp.copy(record, "9");  // copies without padding
  EXPECT_EQ(kCodiemp.in(std::string_view(record)), "9  ");
  kCodiemp.copy(record, "12345");
  // copy stops at the width of 3, so "45" is not written and the byte after the field stays blank.
  EXPECT_EQ(record.substr(509, 5), " 123 ");
  std::span<char> span(record);
  FieldDesc{1, 2}.put(span, "XYZ");
  // The put through a span cuts "XYZ" to 2 bytes and leaves byte 3 as it was.
  EXPECT_EQ(record.substr(0, 3), "XY ");
}

TEST(FieldDesc, AdjacentFieldsMakeOneRange) {
  constexpr FieldDesc kName{56, 60}, kCopy{116, 6};
  // adjacent is consteval, so fields that leave a gap would fail to compile rather than fail here.
  static_assert(adjacent(kName, kCopy).pos == 56 && adjacent(kName, kCopy).len == 66);
  static_assert(adjacent(FieldDesc{1, 6}, FieldDesc{7, 8}, FieldDesc{15, 4}, FieldDesc{19, 3}).len == 21);
  static_assert(adjacent(kName).len == 60);
}

// Entry k's field f of a group of entries, and the group as a whole.
TEST(RepeatedGroup, PlacesEntryFieldsInTheRecord) {
  // Entry k starts at 46 + 28 * (k - 1). Entry 30 starts at 858, and its field at 23 sits at 880,
  // ending at 885, the same end as the 840-byte group.
  constexpr RepeatedGroup kStates{46, 30, 28};
  constexpr FieldDesc kUf{1, 2}, kPercred{23, 6};
  struct Case {
    std::size_t k;
    FieldDesc f;
    std::size_t pos;
  } cases[] = {{1, kUf, 46}, {2, kUf, 74}, {1, kPercred, 68}, {30, kUf, 858}, {30, kPercred, 880}};
  for (const Case& c : cases) {
    EXPECT_EQ(kStates.field(c.k, c.f).pos, c.pos) << c.k;
    EXPECT_EQ(kStates.field(c.k, c.f).len, c.f.len);
  }
  EXPECT_EQ(kStates.whole().end(), 885u);
  EXPECT_EQ(kStates.field(30, kPercred).end(), kStates.whole().end());
  EXPECT_EQ(kStates.entry(2).pos, 74u);
  EXPECT_EQ(kStates.entry(2).len, 28u);
}

}  // namespace
}  // namespace qir
