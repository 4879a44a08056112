/*
 * Lists the TABECFO initial image range by range and builds the table's layout from it once, keyed
 * on bytes 1-6.
 */
#include "layouts/tabecfo.h"

namespace qir::layouts::tabecfo {
namespace {

// Only text and digit fills: the table has no signed or constant range.
constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;

// Every range of the record in order: text blank, digits zeros.
constexpr ImageRange kImage[] = {
    {kCfoCodigo, D},    {kCfoCompl, T},     {kCfoDescricao, T}, {{42, 10}, T},
    {kCfoFlag1, T},     {kCfoFlag2, T},     {{54, 4}, T},       {kCfoFlag3, T},
    {kCfoFlag4, T},     {{60, 3}, T},       {kCfoValor1, D},    {{66, 14}, T},
    {kCfoValor2, D},    {{82, 2}, T},       {kCfoTabela, D},    {kCfoValor3, D},
    {{230, 3}, T},      {kCfoFlag5, T},     {{234, 4}, D},      {{238, 7}, T},
    {{245, 6}, D},      {{251, 87}, T},     {{338, 12}, D},
};

}  // namespace

// The same table that layout builds its image from.
std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  // No alternate keys; the 144-byte store table at byte 84 is one digit range, so its image is 144
  // zeros.
  static const Layout l = store_layout("TABECFO", kLength, kCfoChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::tabecfo
