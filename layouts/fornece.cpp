/*
 * Describes the supplier record's initial image and hands out its layout. The image is the shared
 * head ranges of person.h, bytes 1-184, followed by kOwnImage, which lists every range from byte
 * 185 to byte 1407 in byte order, named fields and unnamed ones alike. Text ranges start blank and
 * digit ranges start as zeros. The person module builds the layout itself from the name, the
 * length and the finished image.
 */
#include "layouts/fornece.h"

namespace qir::layouts::fornece {
namespace {

constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;

// Every range of the record after the shared head, in order: text blank, digits zeros.
constexpr auto kOwnImage = std::to_array<ImageRange>({
    {kForEndereco, T},   {kForNumero, D},     {kForCompl, T},      {kForBairro, T},
    {kForCidade, T},     {kForUf, T},         {kForCep, D},        {kForTexto2, T},
    {kForTexto3, T},     {kForTexto4, T},     {kForTexto5, T},     {kForTexto6, T},
    {kForValor1, D},     {kForCodmun, D},     {kForCodtab1, T},    {{449, 3}, T},
    {kForCodtab2, T},    {{455, 3}, D},       {kForFlag3, T},      {kForFlag2, T},
    {{460, 1}, T},       {{461, 8}, D},       {{469, 8}, D},       {{477, 8}, D},
    {{485, 6}, D},       {{491, 6}, D},       {kForFlag1, T},      {{498, 8}, D},
    {{506, 5}, T},       {kForObs1, T},       {kForObs2, T},       {kForObs3, T},
    {kForObs4, T},       {kForTexto7, T},     {kForLista.whole(), T}, {kForData, D},
    {{1294, 10}, T},     {{1304, 4}, D},      {{1308, 10}, T},     {{1318, 8}, D},
    {{1326, 11}, T},     {{1337, 10}, T},     {{1347, 20}, T},     {{1367, 8}, D},
    {{1375, 1}, T},      {{1376, 32}, T},
});

constexpr auto kImage = joined(person::kHeadImage, kOwnImage);

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  // The layout is built once, on the first call. Every later call returns the same object, so its
  // address can stand for the file, as find_layout's callers compare it.
  static const Layout l = person::person_layout("FORNECE", kLength, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::fornece
