#include "platform/records/record_format.h"

#include <algorithm>
#include <cstring>

namespace qir::records {

namespace {

constexpr std::size_t kMinRun = 4;      // shorter runs stay literal
constexpr std::size_t kMaxRun = 131;    // 0x80 + 127 - 4 ... 0xFF
constexpr std::size_t kMaxLiteral = 128;

}  // namespace

void encode_record(std::string_view r, std::string& out) {
  std::size_t literal = 0;  // where the bytes not yet written begin
  auto put_literal = [&](std::size_t end) {
    while (literal < end) {
      const std::size_t k = std::min(kMaxLiteral, end - literal);
      out += static_cast<char>(k - 1);
      out.append(r.data() + literal, k);
      literal += k;
    }
  };
  for (std::size_t i = 0; i < r.size();) {
    std::size_t j = i + 1;
    while (j < r.size() && r[j] == r[i] && j - i < kMaxRun) ++j;
    if (j - i >= kMinRun) {
      put_literal(i);
      out += static_cast<char>(0x80 + (j - i - kMinRun));
      out += r[i];
      literal = j;
    }
    i = j;
  }
  put_literal(r.size());
}

bool decode_record(std::string_view coded, char* out, std::size_t length) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < coded.size();) {
    const unsigned c = static_cast<unsigned char>(coded[i++]);
    if (c < 0x80) {
      const std::size_t k = c + 1;
      if (k > coded.size() - i || k > length - o) return false;
      std::memcpy(out + o, coded.data() + i, k);
      i += k;
      o += k;
    } else {
      const std::size_t k = c - 0x80 + kMinRun;
      if (i >= coded.size() || k > length - o) return false;
      std::memset(out + o, coded[i++], k);
      o += k;
    }
  }
  return o == length;
}

std::size_t decoded_length(std::string_view coded) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < coded.size();) {
    const unsigned c = static_cast<unsigned char>(coded[i++]);
    const std::size_t skip = c < 0x80 ? c + 1 : 1;
    if (skip > coded.size() - i) return std::string_view::npos;
    n += c < 0x80 ? c + 1 : c - 0x80 + kMinRun;
    i += skip;
  }
  return n;
}

void put_sequence(std::string& out, std::uint64_t seq) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(seq >> (56 - 8 * i));
}

}  // namespace qir::records
