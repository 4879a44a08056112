// Exact decimal numbers for the store's zoned fields.
//
// A `Decimal` is an integer of up to 38 digits (`unscaled`) and a count of decimals
// (`scale`): 8.33325 is {833325, 5}. Sums, differences and products are exact; a
// quotient and a cut to fewer decimals drop the remainder (truncate toward zero), as
// the programs' MOVE and COMPUTE do; `round` rounds half away from zero where a
// computation asks for it. Values that would need more than 38 digits are a fault of
// the caller and raise std::overflow_error: the store's fields hold at most 18 digits,
// so sums of products of two fields never come near.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qir {

struct Decimal {
  __int128 unscaled = 0;
  int scale = 0;  // number of decimals, 0 to 38

  // The whole number `n`.
  static Decimal of(std::int64_t n) { return Decimal{n, 0}; }
  // A number written with an optional sign and an optional point: "-12.50", "7", "+0.001".
  // Nothing when the text is not such a number or needs more than 38 digits.
  static std::optional<Decimal> parse(std::string_view text);

  // The number written with a "-" when negative and exactly `scale` decimals: "-12.50".
  std::string str() const;
  bool negative() const { return unscaled < 0; }
  bool zero() const { return unscaled == 0; }
};

// 10 to the power `n`, 0 <= n <= 38.
__int128 pow10_128(int n);

Decimal operator+(const Decimal& a, const Decimal& b);
Decimal operator-(const Decimal& a, const Decimal& b);
Decimal operator-(const Decimal& a);
// The exact product; its scale is the sum of the scales.
Decimal operator*(const Decimal& a, const Decimal& b);
// Compares values, whatever their scales: 2.50 == 2.5.
std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
bool operator==(const Decimal& a, const Decimal& b);

// The magnitude of `d`.
Decimal abs(const Decimal& d);
// `d` with `scale` decimals: extra decimals dropped (toward zero), missing ones added as zeros.
Decimal truncate(const Decimal& d, int scale);
// `d` rounded to `scale` decimals, half away from zero.
Decimal round(const Decimal& d, int scale);
// a / b with `scale` decimals, the remainder dropped (toward zero); nothing when b is zero.
std::optional<Decimal> divide(const Decimal& a, const Decimal& b, int scale);

}  // namespace qir
