/*
 * Converts between UTF-8 and Windows-1252 bytes one code point at a time. cp1252 decodes with
 * decode_one and maps each code point to one byte; utf8 maps each byte to a code point and encodes
 * it with encode_one. Both share kHigh for the 0x80-0x9F block.
 */
#include "common/text.h"

#include <array>
#include <cstdint>

namespace qir {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F (0 where undefined).
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Reads one sequence at i and moves i past it. A bad lead byte or a missing continuation byte
// yields U+FFFD and moves only one byte, so decoding resumes at the next byte. Example: C3 A7
// gives n = 1 and cp = 0x03, then (0x03 << 6) | 0x27 = 0xE7.
char32_t decode_one(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : 0;
  char32_t cp = n == 1 ? (b0 & 0x1F) : n == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k <= n; ++k) {
    const int c = cont(static_cast<std::size_t>(k));
    if (c < 0) {
      n = 0;
      break;
    }
    cp = (cp << 6) | static_cast<char32_t>(c);
  }
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

// Writes one to three bytes, so it only serves code points below 0x10000.
void encode_one(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string cp1252(std::string_view utf8_text) {
  std::string out;
  out.reserve(utf8_text.size());
  for (std::size_t i = 0; i < utf8_text.size();) {
    const char32_t cp = decode_one(utf8_text, i);
    // ASCII and 0xA0-0xFF have the same values in both encodings. Every other code point is looked
    // up in kHigh and becomes '?' when no entry matches.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char byte = '?';
    for (std::size_t k = 0; k < kHigh.size(); ++k) {
      if (kHigh[k] != 0 && kHigh[k] == cp) byte = static_cast<char>(0x80 + k);
    }
    out += byte;
  }
  return out;
}

std::string utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    // Undefined codes are zero in kHigh and show as U+FFFD; the next line then overrides control
    // bytes other than tab, including 0x7F.
    if (b >= 0x80 && b < 0xA0) cp = kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD;
    if ((b < 0x20 && b != '\t') || b == 0x7F) cp = 0xFFFD;
    encode_one(cp, out);
  }
  return out;
}

}  // namespace qir
