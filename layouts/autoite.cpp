#include "layouts/autoite.h"

namespace qir::layouts::autoite {
namespace {

using namespace fills;

// Every range of the record in order; the ranges without a name are the store system's.
constexpr ImageRange kImage[] = {
    {kAuiVenda, D},    {kAuiItem, D},      {kAuiCancelado, T}, {{13, 1}, T},      {kAuiProduto, D},
    {{20, 160}, T},    {kAuiTexto1, T},    {{191, 11}, T},     {kAuiTexto2, T},   {kAuiValor, S},
    {kAuiTexto3, T},   {{233, 12}, T},     {kAuiAliquota, S},  {kAuiSittrib, T},  {{250, 57}, T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l = store_layout("AUTOITE", kLength, kAuiChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::autoite
