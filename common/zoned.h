// Zoned decimal fields: the store's numbers, one digit per byte.
//
// Each byte holds a digit in its low half (so "0".."9", 0x30..0x39, when plain); the
// decimal point is implied by the layout and not stored. A signed field carries its
// sign in the zone (high half) of its last byte:
//
//   reading: zone 5 (0x5?) is minus, any other zone is plus;
//   writing: plus with zone 4 (+0 ends in "@", +5 in "E"), minus with zone 5 (-0 ends
//            in "P", -5 in "U"); an unsigned field ends in a plain digit (zone 3).
//
// Reading takes every byte's low four bits as its digit, whatever its zone: blanks and
// NUL bytes read as 0. An unsigned field has no sign: its last zone is not looked at. A low half above 9 (":" to "?", "J" to "O", ...) is not mended:
// it counts with its value 10 to 15 in its place, so "1:" reads as 1*10 + 10 = 20.
//
// Writing cuts, as MOVE and COMPUTE without ON SIZE ERROR do: extra decimals are
// dropped (toward zero) and, when the integer part has more digits than the field,
// the highest digits are lost. The sign written is the sign of the value before the
// cut, so a negative value whose kept digits are all zero is written as -0.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/decimal.h"
#include "common/field.h"

namespace qir {

// The shape of a zoned field: digits before and after the implied point, and whether
// the last byte carries a sign.
struct ZonedSpec {
  int integers = 0;
  int decimals = 0;
  bool is_signed = false;

  constexpr int width() const { return integers + decimals; }
};

// The value of the zoned digits `bytes`, of which the last `decimals` are decimals;
// negative when `is_signed` and the last byte has zone 5.
Decimal read_zoned(std::string_view bytes, int decimals, bool is_signed = true);

// Writes `value` into all of `dest` (its size is the number of digits), with
// `decimals` of them decimals, cut as said above.
void write_zoned(std::span<char> dest, const Decimal& value, int decimals, bool is_signed);

// `value` as the bytes of a zoned field of shape `shape`.
std::string zoned(const Decimal& value, const ZonedSpec& shape);

// True when every byte of `field` is one that a zoned number holds: a digit, or a blank
// (read as 0); its last byte may also carry a sign zone (4 or 5: "@", "A".."I", "P".."Y").
// Outside bytes are checked with it before they are taken for a number.
bool zoned_digits(std::string_view field);

// `c` made a plain digit: its low four bits with zone 3.
constexpr char plain_digit(char c) { return static_cast<char>(0x30 | (static_cast<unsigned char>(c) & 0x0F)); }

// Makes the last byte of `field` a plain digit (a code copied into a digit field).
inline void make_last_plain(std::span<char> field) {
  if (!field.empty()) field.back() = plain_digit(field.back());
}

// A zoned field inside a record: its place and its shape, declared once as data.
struct ZonedField {
  FieldDesc at;  // position from 1; width = integers + decimals
  int decimals = 0;
  bool is_signed = false;

  // The field's value in `record`.
  Decimal get(std::string_view record) const { return read_zoned(at.in(record), decimals, is_signed); }
  // Writes `value` into the field of `record`, cut to the field.
  void put(std::span<char> record, const Decimal& value) const {
    write_zoned(at.in(record), value, decimals, is_signed);
  }
  void put(std::string& record, const Decimal& value) const { put(std::span<char>(record), value); }
  // True when `value`, cut to the field's decimals, keeps all its digits in the field
  // (and, in an unsigned field, is not negative).
  bool fits(const Decimal& value) const {
    const Decimal cut = truncate(value, decimals);
    if (cut.negative() && !is_signed) return false;
    return abs(cut).unscaled < pow10_128(static_cast<int>(at.len));
  }
};

}  // namespace qir
