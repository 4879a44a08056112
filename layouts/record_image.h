// Initial record images, declared as data.
//
// A layout's initial image is a table of ranges that covers the record from its first
// byte to its last, in order: text ranges hold blanks, digit ranges zeros, signed
// ranges +0 (zeros, the last byte "@": zone 4 over a zero), and a constant range the
// text it names. `build_image` turns such a table into the record image; `covers`
// tells whether a table is whole (each byte once, in order, nothing past the end).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/field.h"

namespace qir::layouts {

enum class Fill { kText, kDigits, kSigned, kConstant };

// Short names of the fills, for the image tables: `using namespace fills;`.
namespace fills {
inline constexpr Fill T = Fill::kText;
inline constexpr Fill D = Fill::kDigits;
inline constexpr Fill S = Fill::kSigned;
inline constexpr Fill C = Fill::kConstant;
}  // namespace fills

struct ImageRange {
  FieldDesc field;
  Fill fill = Fill::kText;
  std::string_view constant = {};  // kConstant: exactly field.len bytes
};

// The bytes `first` to `last` counted as offsets from 0, both included (the way the store
// system's documentation of the larger records counts them), as a field.
constexpr FieldDesc offsets(std::size_t first, std::size_t last) { return {first + 1, last - first + 1}; }

// The ranges of `parts`, one part after the other: a shared head and a file's own ranges.
template <std::size_t... N>
constexpr std::array<ImageRange, (N + ...)> joined(const std::array<ImageRange, N>&... parts) {
  std::array<ImageRange, (N + ...)> all{};
  std::size_t i = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
  return all;
}

// True when `ranges` follow each other from byte 1 to byte `length` with no gap or
// overlap, and every constant has the width of its range.
inline bool covers(std::span<const ImageRange> ranges, std::size_t length) {
  std::size_t next = 1;
  for (const ImageRange& r : ranges) {
    if (r.field.pos != next || r.field.len == 0) return false;
    if (r.fill == Fill::kConstant && r.constant.size() != r.field.len) return false;
    next += r.field.len;
  }
  return next == length + 1;
}

// The record image of `length` bytes that `ranges` describe; bytes that no range
// names hold blanks.
inline std::string build_image(std::span<const ImageRange> ranges, std::size_t length) {
  std::string image(length, ' ');
  for (const ImageRange& r : ranges) {
    if (r.field.end() > length) continue;
    auto bytes = r.field.in(image);
    switch (r.fill) {
      case Fill::kText:
        break;
      case Fill::kDigits:
        std::fill(bytes.begin(), bytes.end(), '0');
        break;
      case Fill::kSigned:
        std::fill(bytes.begin(), bytes.end(), '0');
        bytes.back() = '@';
        break;
      case Fill::kConstant:
        r.field.copy(image, r.constant);
        break;
    }
  }
  return image;
}

}  // namespace qir::layouts
