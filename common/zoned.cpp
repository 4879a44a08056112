/*
 * Converts between Decimal values and zoned digit bytes. read_zoned builds the unscaled integer
 * from each byte's low four bits and takes the sign from the last byte's zone. write_zoned fills
 * the span from the right with the cut magnitude, then sets the sign zone. zoned wraps write_zoned
 * into a string of the shape's width.
 */
#include "common/zoned.h"

#include <stdexcept>

namespace qir {

bool zoned_digits(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    const unsigned zone = c >> 4, digit = c & 0x0F;
    const bool last = i + 1 == field.size();
    // Blanks and zone-3 digits are accepted at any position.
    if (c == ' ' || (zone == 3 && digit <= 9)) continue;
    // A sign zone passes only on the last byte, so "1@0" fails at '@'.
    if (last && (zone == 4 || zone == 5) && digit <= 9) continue;
    return false;
  }
  return true;
}

Decimal read_zoned(std::string_view bytes, int decimals, bool is_signed) {
  if (bytes.size() > 38) throw std::overflow_error("zoned field wider than 38 digits");
  Decimal d{0, decimals};
  for (char c : bytes) d.unscaled = d.unscaled * 10 + (static_cast<unsigned char>(c) & 0x0F);
  // Only zone 5 negates; "u" (zone 7) reads as plus.
  if (is_signed && !bytes.empty() && (static_cast<unsigned char>(bytes.back()) >> 4) == 5) d.unscaled = -d.unscaled;
  return d;
}

void write_zoned(std::span<char> dest, const Decimal& value, int decimals, bool is_signed) {
  if (dest.size() > 38) throw std::overflow_error("zoned field wider than 38 digits");
  const Decimal cut = truncate(value, decimals);
  unsigned __int128 digits =
      cut.unscaled < 0 ? -static_cast<unsigned __int128>(cut.unscaled) : static_cast<unsigned __int128>(cut.unscaled);
  // Digits go right to left, so 123456 in three bytes writes "456" and the leftover 123 is
  // dropped.
  for (std::size_t i = dest.size(); i-- > 0;) {
    dest[i] = static_cast<char>('0' + static_cast<int>(digits % 10));
    digits /= 10;  // what is left over is lost: the highest digits
  }
  if (is_signed && !dest.empty()) {
    // The sign comes from the uncut value, so -0.001 in shape {2,2} gives "000P".
    const int zone = value.negative() ? 0x50 : 0x40;
    dest.back() = static_cast<char>(zone | (dest.back() & 0x0F));
  }
}

std::string zoned(const Decimal& value, const ZonedSpec& shape) {
  std::string out(static_cast<std::size_t>(shape.width()), '0');
  write_zoned(out, value, shape.decimals, shape.is_signed);
  return out;
}

}  // namespace qir
