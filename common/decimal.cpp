/*
 * Decimal arithmetic on an __int128 unscaled value and a scale. Before adding or comparing, both
 * operands are widened to the larger scale by a power of ten. The checked builtins then throw
 * std::overflow_error instead of wrapping. Scales above 38 are refused by check_scale and
 * pow10_128. Cuts to fewer decimals use integer division, which truncates toward zero; round then
 * corrects the quotient from the remainder.
 */
#include "common/decimal.h"

#include <algorithm>
#include <stdexcept>

namespace qir {
namespace {

// 10^38 stays under 2^127 (about 1.7×10^38), so every 38-digit value fits in __int128.
constexpr int kMaxDigits = 38;

void check_scale(int scale) {
  if (scale < 0 || scale > kMaxDigits) throw std::overflow_error("decimal scale out of range");
}

__int128 checked_mul(__int128 a, __int128 b) {
  __int128 r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("decimal overflow");
  return r;
}

__int128 checked_add(__int128 a, __int128 b) {
  __int128 r;
  if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("decimal overflow");
  return r;
}

// `d`'s unscaled value at a scale not below its own.
__int128 widened(const Decimal& d, int scale) { return checked_mul(d.unscaled, pow10_128(scale - d.scale)); }

}  // namespace

__int128 pow10_128(int n) {
  if (n < 0 || n > kMaxDigits) throw std::overflow_error("decimal power out of range");
  __int128 p = 1;
  // With n at most 38, the plain multiply cannot overflow.
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  bool minus = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    minus = text[0] == '-';
    text.remove_prefix(1);
  }
  Decimal d;
  bool point = false;
  int digits = 0;
  for (char c : text) {
    // A second point falls to the else branch, so "1.2.3" is refused.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      // The digit is counted before it is added, which keeps unscaled under 10^38. Leading zeros
      // count too: "007" uses three digits.
      if (++digits > kMaxDigits) return std::nullopt;
      d.unscaled = d.unscaled * 10 + (c - '0');
      if (point) ++d.scale;
    } else {
      return std::nullopt;
    }
  }
  // With no digit at all, "", "-" and "." are refused; "3." and ".5" are accepted.
  if (digits == 0) return std::nullopt;
  // "-0" leaves unscaled at 0, so str() later writes "0" with no sign.
  if (minus) d.unscaled = -d.unscaled;
  return d;
}

std::string Decimal::str() const {
  unsigned __int128 m = unscaled < 0 ? -static_cast<unsigned __int128>(unscaled) : unscaled;
  // Written backwards: decimals, the point, the integer digits, the sign.
  std::string out;
  for (int i = 0; i < scale; ++i, m /= 10) out += static_cast<char>('0' + static_cast<int>(m % 10));
  if (scale > 0) out += '.';
  // The do-while writes at least one integer digit: 0.5 gives "0.5" and zero gives "0".
  do {
    out += static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (unscaled < 0) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  // For 1.5 + 2.25, s is 2, and 150 + 225 gives 375, which is 3.75.
  const int s = std::max(a.scale, b.scale);
  return Decimal{checked_add(widened(a, s), widened(b, s)), s};
}

Decimal operator-(const Decimal& a) { return Decimal{checked_mul(a.unscaled, -1), a.scale}; }

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  // For 2.5000 * 3.3333, 25000 * 33333 is 833325000 at scale 8.
  check_scale(a.scale + b.scale);
  return Decimal{checked_mul(a.unscaled, b.unscaled), a.scale + b.scale};
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int s = std::max(a.scale, b.scale);
  return widened(a, s) <=> widened(b, s);
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

Decimal abs(const Decimal& d) { return d.negative() ? -d : d; }

Decimal truncate(const Decimal& d, int scale) {
  check_scale(scale);
  if (scale >= d.scale) return Decimal{widened(d, scale), scale};
  // -8.339 cut to 2 decimals gives -8339 / 10 = -833, toward zero.
  return Decimal{d.unscaled / pow10_128(d.scale - scale), scale};
}

Decimal round(const Decimal& d, int scale) {
  check_scale(scale);
  if (scale >= d.scale) return truncate(d, scale);
  const __int128 unit = pow10_128(d.scale - scale);
  __int128 q = d.unscaled / unit;
  const __int128 r = d.unscaled % unit;  // same sign as d
  // For 0.125 to 2 decimals, unit is 10, q is 12 and r is 5; 10 >= 10 gives 13. For -0.125, r is
  // -5, so q goes from -12 to -13.
  if (r * 2 >= unit) ++q;
  if (r * 2 <= -unit) --q;
  return Decimal{q, scale};
}

std::optional<Decimal> divide(const Decimal& a, const Decimal& b, int scale) {
  check_scale(scale);
  if (b.zero()) return std::nullopt;
  // a / b at `scale` decimals = (a.u * 10^(scale + b.s - a.s)) / b.u.
  const int shift = scale + b.scale - a.scale;
  // For 1 / -0.08 at 3 decimals, shift is 3 + 2 - 0 = 5, and 100000 / -8 gives -12500, which is
  // -12.500.
  if (shift >= 0) return Decimal{checked_mul(a.unscaled, pow10_128(shift)) / b.unscaled, scale};
  // For 1.23456 / 1 at 2 decimals, shift is -3: 123456 / 1000 is 123, then 123 / 1 gives 1.23.
  return Decimal{a.unscaled / pow10_128(-shift) / b.unscaled, scale};  // truncations nest exactly
}

}  // namespace qir
