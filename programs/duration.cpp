/*
 * Parses a run of number-and-unit pairs into milliseconds by summing them. A number without a unit
 * counts as seconds and is allowed only as the whole text.
 */
#include "programs/duration.h"

#include <cctype>

namespace qir::programs {

std::optional<std::int64_t> parse_duration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::int64_t n = 0;
    const std::size_t digits_from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      n = n * 10 + (text[i++] - '0');
      // Capping each number at a billion keeps each product n * unit within int64: a billion hours
      // is 3.6e15 ms.
      if (n > 1'000'000'000) return std::nullopt;
    }
    if (i == digits_from) return std::nullopt;
    std::int64_t unit = 1000;
    // "ms" is checked before 'm', so "500ms" gives 500 rather than 500 minutes followed by a bad
    // 's'.
    if (text.substr(i, 2) == "ms") {
      unit = 1, i += 2;
    } else if (i < text.size()) {
      switch (text[i++]) {
        case 'h': unit = 3'600'000; break;
        case 'm': unit = 60'000; break;
        case 's': unit = 1000; break;
        default: return std::nullopt;
      }
    } else if (digits_from != 0) {
      return std::nullopt;  // "1h30": a bare number only on its own
    }
    total += n * unit;
  }
  return total;
}

}  // namespace qir::programs
