/*
 * Builds the TABENCM image table at compile time from a head, thirty copies of one state entry and
 * a tail, and reads a record's state entries. find_state scans for a state code; state_percred
 * picks that entry's reduction.
 */
#include "layouts/tabencm.h"

#include <array>

namespace qir::layouts::tabencm {
namespace {

constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;

// Positions here are relative to one 28-byte entry; kNcmEstados.field(k, ...) moves them to entry
// k, so entry 2's state sits at byte 74.
constexpr ImageRange kEntryImage[] = {
    {kNcmUf, T}, {kNcmUfval1, D}, {kNcmUfflag, T}, {kNcmUfval2, D},
    {kNcmUfval3, D}, {kNcmUfval4, D}, {kNcmPercred, D},
};

constexpr ImageRange kHead[] = {{kNcmCodigo, D}, {kNcmEx, T}, {kNcmDescricao, T}};

constexpr ImageRange kTail[] = {
    {kNcmValor1, D}, {kNcmValor2, D},  {kNcmValor3, D},  {kNcmValor4, D},   {kNcmValor5, D},
    {{909, 1}, T},   {{910, 100}, T},  {{1010, 10}, T},  {{1020, 8}, D},    {{1028, 4}, D},
};

constexpr std::size_t kEntryRanges = std::size(kEntryImage);

// The head, the 30 free state entries field by field, and the tail.
constexpr auto kImage = [] {
  // 3 head ranges, 30 times 7 entry ranges and 10 tail ranges give 223 entries.
  std::array<ImageRange, std::size(kHead) + kNcmEstados.count * kEntryRanges + std::size(kTail)> all{};
  std::size_t i = 0;
  for (const auto& r : kHead) all[i++] = r;
  for (std::size_t k = 1; k <= kNcmEstados.count; ++k)
    for (const auto& r : kEntryImage) all[i++] = {kNcmEstados.field(k, r.field), r.fill};
  for (const auto& r : kTail) all[i++] = r;
  return all;
}();

}  // namespace

std::size_t find_state(std::string_view record, std::string_view uf) {
  // A short record, or a state code that is not exactly two bytes, finds nothing instead of
  // reading past the end.
  if (record.size() < kLength || uf.size() != kNcmUf.len) return 0;
  for (std::size_t k = 1; k <= kNcmEstados.count; ++k)
    if (kNcmEstados.field(k, kNcmUf).in(record) == uf) return k;
  return 0;
}

std::string_view state_percred(std::string_view record, std::string_view uf) {
  const std::size_t k = find_state(record, uf);
  // A found entry yields its six raw digits, e.g. "012500" for 12.500 percent.
  return k == 0 ? std::string_view{} : kNcmEstados.field(k, kNcmPercred).in(record);
}

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l = store_layout("TABENCM", kLength, kNcmChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::tabencm
