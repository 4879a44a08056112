/*
 * Describes the FORNECE record as an ordered table of byte ranges. Each range is marked text or
 * digits and filled with blanks or zeros accordingly. Ranges without a named constant are written
 * as literal positions. image_ranges exposes the table, and layout builds the file's one Layout
 * from it on first use, together with its length, key positions and starting image.
 */
#include "common/fornece.h"

namespace qir::fornece {
namespace {

// These short aliases keep each table row to a field and a letter.
constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;

// Every range of the record in order: text blank, digits zeros.
constexpr ImageRange kImage[] = {
    {kForCodigo, D},     {kForDocumento, T},  {{27, 3}, T},        {kForNome2, T},
    {kForCodcopia1, D},  {kForNome, T},       {kForCodcopia2, D},  {kForTipopessoa, T},
    {kForCnpj, T},       {kForCpf, D},        {kForOutrodoc, T},   {kForTexto1, T},
    {kForEndereco, T},   {kForNumero, D},     {kForCompl, T},      {kForBairro, T},
    {kForCidade, T},     {kForUf, T},         {kForCep, D},        {kForTexto2, T},
    {kForTexto3, T},     {kForTexto4, T},     {kForTexto5, T},     {kForTexto6, T},
    {kForValor1, D},     {kForCodmun, D},     {kForCodtab1, T},    {{449, 3}, T},
    {kForCodtab2, T},    {{455, 3}, D},       {kForFlag3, T},      {kForFlag2, T},
    {{460, 1}, T},       {{461, 8}, D},       {{469, 8}, D},       {{477, 8}, D},
    {{485, 6}, D},       {{491, 6}, D},       {kForFlag1, T},      {{498, 8}, D},
    {{506, 5}, T},       {kForObs1, T},       {kForObs2, T},       {kForObs3, T},
    {kForObs4, T},       {kForTexto7, T},     {kForLista, T},      {kForData, D},
    {{1294, 10}, T},     {{1304, 4}, D},      {{1308, 10}, T},     {{1318, 8}, D},
    {{1326, 11}, T},     {{1337, 10}, T},     {{1347, 20}, T},     {{1367, 8}, D},
    {{1375, 1}, T},      {{1376, 32}, T},
};

}  // namespace

// The span views the static array, so it stays valid for the life of the program.
std::span<const ImageRange> image_ranges() { return kImage; }

// The function-local static is built once, on the first call, and every caller shares it.
const Layout& layout() {
  static const Layout l{
      "FORNECE", "\\VornelInformatica\\QIR\\Arquivos\\FORNECE.VNL",
      records::Attributes{kLength, {1, 6, false}, {{7, 23, false}, {30, 26, true}, {56, 66, true}}},
      build_image(kImage, kLength)};
  return l;
}

}  // namespace qir::fornece
