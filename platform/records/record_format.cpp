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

// Each run is copied or filled in whole 16-byte blocks where the coded form and the
// record both have room for the last block: a block may run past the run's end into
// bytes that the runs after it write (every byte up to `length` is written once the
// form is whole). Where there is no such room, at the ends, the run takes its exact
// length. Nothing is read past `coded` nor written past `length`.
bool decode_record(std::string_view coded, char* out, std::size_t length) {
  constexpr std::size_t kBlock = 16;
  const auto* in = reinterpret_cast<const unsigned char*>(coded.data());
  const unsigned char* const in_end = in + coded.size();
  char* o = out;
  char* const out_end = out + length;
  while (in != in_end) {
    const unsigned c = *in++;
    const auto in_left = static_cast<std::size_t>(in_end - in);
    const auto out_left = static_cast<std::size_t>(out_end - o);
    if (c < 0x80) {
      const std::size_t k = c + 1;
      if (k > in_left || k > out_left) return false;
      const std::size_t blocks = (k + kBlock - 1) & ~(kBlock - 1);
      if (blocks <= in_left && blocks <= out_left) {
        for (std::size_t j = 0; j < k; j += kBlock) std::memcpy(o + j, in + j, kBlock);
      } else {
        std::memcpy(o, in, k);
      }
      in += k;
      o += k;
    } else {
      const std::size_t k = c - 0x80 + kMinRun;
      if (in_left == 0 || k > out_left) return false;
      const std::size_t blocks = (k + kBlock - 1) & ~(kBlock - 1);
      if (blocks <= out_left) {
        char fill[kBlock];
        std::memset(fill, *in, kBlock);
        for (std::size_t j = 0; j < k; j += kBlock) std::memcpy(o + j, fill, kBlock);
      } else {
        std::memset(o, *in, k);
      }
      ++in;
      o += k;
    }
  }
  return o == out_end;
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
