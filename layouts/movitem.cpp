/*
 * Builds the goods-movement item layout once, from a table of blank-text and zero-digit ranges
 * that runs in byte order over bytes 1-450.
 */
#include "layouts/movitem.h"

namespace qir::layouts::movitem {
namespace {

using namespace fills;

// Zoned fields enter by their .at byte range, so their decimals play no part in the zero fill. The
// unnamed ranges fill bytes 179-258 and 294-450.
constexpr ImageRange kImage[] = {
    {kMviTipo, T},      {kMviDocumento, D},  {kMviItem, D},      {kMviProduto, D},   {kMviCodalt1, T},
    {kMviCodalt2, T},   {kMviInd1, D},       {kMviInd2, D},      {kMviDescr1, T},    {kMviDescr2, T},
    {kMviDescr3, T},    {{179, 40}, T},      {{219, 40}, T},     {kMviUnidade, T},   {kMviQtd.at, D},
    {kMviFator.at, D},  {kMviPreco.at, D},   {{294, 4}, D},      {{298, 9}, D},      {{307, 1}, T},
    {{308, 6}, D},      {{314, 6}, D},       {{320, 3}, T},      {{323, 20}, T},     {{343, 8}, D},
    {{351, 8}, D},      {{359, 92}, T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l = store_layout("MOVITEM", kLength, kMviChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::movitem
