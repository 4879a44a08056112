/*
 * Describes the PRODUTO initial image as one ordered table of ranges and builds the file's layout
 * from it once. The table mixes the named fields with the store system's unnamed ranges so that
 * together they run from byte 1 to byte 943. `layout` passes the table to build_image, and
 * `image_ranges` hands out the same table, which covers can test for gaps or overlaps.
 */
#include "layouts/produto.h"

namespace qir::layouts::produto {
namespace {

// Local short names keep each table entry to one narrow cell.
constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;
constexpr auto S = Fill::kSigned;
constexpr auto C = Fill::kConstant;

// Every range of the record in order: what a product holds before the catalogue
// fills its fields.
constexpr ImageRange kImage[] = {
    {kProCodigo, D},      {kProCodalt1, T},     {kProCodalt2, T},     {kProDescr1, T},
    {kProCodcopia1, D},   {kProCodtab1, T},     {kProCodcopia2, D},   {kProDescr2, T},
    {kProDescr3, T},      {kProUnidade, T},     {kProCodtab2, T},     {kProCodtab3, T},
    {kProCodtab4, T},     {{189, 2}, T},        {kProInd1, C, "3"},   {kProInd2, C, "2"},
    {kProValor1, D},      {kProValor2, D},      {kProValor3, C, "00000010000"},
    {{226, 4}, D},        {{230, 63}, T},       {{293, 6}, D},        {kProFlag1, T},
    {kProFlag2, T},       {{301, 2}, T},        {{303, 11}, D},       {{314, 2}, T},
    {kProAliquota, D},    {kProOrigem, D},      {kProCst, D},         {{323, 9}, D},
    {kProValor4, D},      {{336, 2}, D},        {kProValor5, D},      {kProNcm, D},
    {kProNcmEx, T},       {{350, 9}, D},        {{359, 1}, T},        {kProPreco, D},
    {{371, 8}, D},        {kProValor6, D},      {{390, 8}, D},        {kProValor7, D},
    {{409, 8}, D},        {kProValor8, D},      {{428, 14}, S},       {kProPreco2, D},
    {{453, 14}, S},       {kProValor9, D},      {{478, 14}, S},       {kProValor10, D},
    {{503, 14}, S},       {kProValor11, D},     {kProValor12, D},     {kProEstoque, S},
    {kProEstoque2, S},    {{561, 11}, S},       {{572, 11}, S},       {{583, 11}, D},
    {{594, 11}, S},       {{605, 6}, D},        {kProFlag3, T},       {{612, 6}, D},
    {{618, 45}, T},       {{663, 11}, S},       {{674, 5}, T},        {kProVendido, T},
    {kProValor13, D},     {kProValor14, D},     {{690, 12}, D},       {{702, 14}, T},
    {{716, 8}, D},        {{724, 1}, T},        {{725, 28}, D},       {kProValor15, D},
    {{757, 37}, D},       {kProMarca, T},       {{795, 2}, T},        {{797, 7}, D},
    {{804, 13}, T},       {{817, 4}, D},        {{821, 111}, T},      {{932, 12}, D},
};

}  // namespace

// A view over the static table itself, valid for the whole run.
std::span<const ImageRange> image_ranges() { return kImage; }

// A function-local static is built on the first call, once even when first calls race, and is kept
// for the program's life.
const Layout& layout() {
  // All four alternate keys allow duplicates; keys 3 and 4 join a field with the code copy right
  // after it, e.g. PRO-DESCR1 (43-82) and PRO-CODCOPIA1 (83-88) form one 46-byte key at 43-88.
  // build_image silently skips any range ending past kLength, so a range misplaced beyond byte 943
  // would leave blanks there rather than fail.
  static const Layout l = store_layout(
      "PRODUTO", kLength, kProCodigo,
      {{kProCodalt1, kDuplicates}, {kProCodalt2, kDuplicates}, {adjacent(kProDescr1, kProCodcopia1), kDuplicates},
       {adjacent(kProCodtab1, kProCodcopia2), kDuplicates}},
      build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::produto
