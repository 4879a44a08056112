/*
 * Lists the stock-history record's initial image range by range, covering both the named fields
 * and the store system's unnamed ranges, and builds the layout from it. The prime key is bytes
 * 1-21, and the single alternate key, bytes 22-77, takes duplicates.
 */
#include "layouts/histmov.h"

namespace qir::layouts::histmov {
namespace {

using namespace fills;

// Ranges go in byte order. The S ranges, the quantity at bytes 80-90 and bytes 160-164, start as
// +0, not as plain zeros.
constexpr ImageRange kImage[] = {
    {kHisProduto, D},   {kHisData, D},      {kHisHora, D},       {kHisSeq, D},       {kHisTipocli, T},
    {kHisCliente, D},   {kHisTexto1, T},    {kHisData2, D},      {kHisHora2, D},     {kHisProduto2, D},
    {kHisDocumento, D}, {kHisTipo, T},      {kHisNumnf, D},      {kHisSerie, T},     {kHisNfcompl, D},
    {kHisItem, D},      {kHisUnidade, T},   {kHisQtd, S},        {kHisPreco, D},     {kHisFator, D},
    {kHisValor1, D},    {kHisValor2, D},    {kHisValor3, D},     {kHisValor4, D},    {kHisAliquota, D},
    {kHisValor5, D},    {{160, 5}, S},      {{165, 8}, D},       {{173, 2}, D},      {{175, 8}, D},
    {kHisUsuario, T},   {kHisFlag1, T},     {kHisFlag2, T},      {{195, 1}, T},      {{196, 6}, D},
    {{202, 6}, D},      {{208, 3}, T},      {{211, 20}, T},      {{231, 3}, D},      {kHisEnviado, T},
    {{235, 96}, T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l =
      store_layout("HISTMOV", kLength, kHisChave, {{kHisAlternate, kDuplicates}}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::histmov
