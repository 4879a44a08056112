#include "platform/records/record_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qir::records {

namespace {

constexpr std::size_t kMinRun = 4;      // shorter runs stay literal
constexpr std::size_t kMaxRun = 131;    // 0x80 + 127 - 4 ... 0xFF
constexpr std::size_t kMaxLiteral = 128;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// A bit 7 in each byte of `w` that is zero, and in no other (exact, unlike the usual
// quick test, whose borrows may mark a byte above a zero one).
std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }

// Where the first run of kMinRun equal bytes begins in r[from, r.size()), or r.size().
std::size_t next_run(std::string_view r, std::size_t from) {
  const std::size_t n = r.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen starts at a time: bit m of `same` is set when r[i+m] equals the three
  // bytes after it.
  for (; i + 19 <= n; i += 16) {
    const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.data() + i + k)); };
    const __m128i w = at(0);
    const __m128i eq = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(w, at(1)), _mm_cmpeq_epi8(w, at(2))),
                                     _mm_cmpeq_epi8(w, at(3)));
    if (const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(eq)); same != 0)
      return i + static_cast<std::size_t>(std::countr_zero(same));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Eight starts at a time: byte m of `differs` is zero when r[i+m] equals the three
    // bytes after it.
    for (; i + 11 <= n; i += 8) {
      const std::uint64_t w = load8(r.data() + i);
      const std::uint64_t differs = (w ^ load8(r.data() + i + 1)) | (w ^ load8(r.data() + i + 2)) |
                                    (w ^ load8(r.data() + i + 3));
      if (const std::uint64_t z = zero_bytes(differs); z != 0) return i + static_cast<std::size_t>(std::countr_zero(z)) / 8;
    }
  }
  for (; i + kMinRun <= n; ++i)
    if (r[i] == r[i + 1] && r[i] == r[i + 2] && r[i] == r[i + 3]) return i;
  return n;
}

// The end of the run of r[from] that begins at `from`, at most kMaxRun bytes long.
std::size_t run_end(std::string_view r, std::size_t from) {
  const std::size_t end = std::min(r.size(), from + kMaxRun);
  std::size_t j = from + 1;
#if defined(__SSE2__)
  const __m128i fill = _mm_set1_epi8(r[from]);
  for (; j + 16 <= end; j += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.data() + j));
    if (const unsigned differs = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, fill))) & 0xFFFFu;
        differs != 0)
      return j + static_cast<std::size_t>(std::countr_zero(differs));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t same = 0x0101010101010101ULL * static_cast<unsigned char>(r[from]);
    for (; j + 8 <= end; j += 8) {
      if (const std::uint64_t d = load8(r.data() + j) ^ same; d != 0)
        return j + static_cast<std::size_t>(std::countr_zero(d)) / 8;
    }
  }
  while (j < end && r[j] == r[from]) ++j;
  return j;
}

}  // namespace

// Runs of kMinRun or more equal bytes, each at most kMaxRun long, taken from the left
// as they come, and literal runs of at most kMaxLiteral bytes between them. The form
// is written into room sized for the longest one (a record of literals only), then
// cut to its length.
void encode_record(std::string_view r, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + r.size() + r.size() / kMaxLiteral + 1);
  char* o = out.data() + start;
  auto put_literal = [&](std::size_t from, std::size_t end) {
    while (from < end) {
      const std::size_t k = std::min(kMaxLiteral, end - from);
      *o++ = static_cast<char>(k - 1);
      std::memcpy(o, r.data() + from, k);
      o += k;
      from += k;
    }
  };
  std::size_t literal = 0;  // where the bytes not yet written begin
  for (std::size_t i = next_run(r, 0); i < r.size(); i = next_run(r, literal)) {
    put_literal(literal, i);
    const std::size_t j = run_end(r, i);
    *o++ = static_cast<char>(0x80 + (j - i - kMinRun));
    *o++ = r[i];
    literal = j;
  }
  put_literal(literal, r.size());
  out.resize(static_cast<std::size_t>(o - out.data()));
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

bool decode_prefix(std::string_view coded, char* out, std::size_t length, std::size_t upto) {
  if (decoded_length(coded) != length) return false;
  upto = std::min(upto, length);
  // The form is sound: each run fits the record and the form.
  for (std::size_t i = 0, o = 0; o < upto;) {
    const unsigned c = static_cast<unsigned char>(coded[i++]);
    const std::size_t k = c < 0x80 ? c + 1 : c - 0x80 + kMinRun;
    const std::size_t take = std::min(k, upto - o);
    if (c < 0x80) {
      std::memcpy(out + o, coded.data() + i, take);
      i += k;
    } else {
      std::memset(out + o, coded[i++], take);
    }
    o += take;
  }
  return true;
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
