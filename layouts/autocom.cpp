/*
 * Describes the sales file: the image table lists every byte range of the record in order with its
 * fill, and layout() builds the record and its key attributes from it once, on first call. The
 * ranges meet end to end from byte 1 to 1159; the unnamed {120, 108}, for instance, ends at 227,
 * just before the payment slots from 228.
 */
#include "layouts/autocom.h"

namespace qir::layouts::autocom {
namespace {

using namespace fills;

// Every range of the record in order; the ranges without a name are the store system's.
constexpr ImageRange kImage[] = {
    {kAucVenda, D},      {kAucChave1, T},     {kAucChave2, T},     {kAucData, D},
    {kAucSituacao, T},   {{34, 14}, T},       {kAucTexto1, T},     {kAucTexto2, T},
    {{55, 21}, T},       {kAucHora, D},       {{80, 22}, T},       {kAucPag91, S},
    {kAucTotal, S},      {{120, 108}, T},     {kAucPag01, S},      {kAucPag02, S},
    {kAucPag03, S},      {kAucPag06, S},      {kAucPag04, S},      {kAucPag05, S},
    {kAucPag90, S},      {{291, 603}, T},     {kAucTexto3, T},     {{903, 5}, T},
    {kAucTexto4, T},     {{916, 66}, T},      {kAucPag03Compl, T}, {kAucFlag1, T},
    {{986, 74}, T},      {kAucExportado, T},  {{1061, 99}, T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l = store_layout("AUTOCOM", kLength, kAucVenda,
                                       {{kAucChave1, kDuplicates}, {kAucChave2, kDuplicates}, {kAucData, kDuplicates}},
                                       build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::autocom
