/*
 * Gives the HISTMOV layout a starting image that is blank except for its numeric fields, which are
 * set to zeros. The quantity field's last byte carries the zone of a signed zero.
 */
#include "common/histmov.h"

#include <algorithm>

namespace qir::histmov {
namespace {

std::string initial_image() {
  std::string image(kLength, ' ');
  for (FieldDesc f : {kHisProduto, kHisData, kHisHora, kHisSeq, kHisQtd, kHisPreco, kHisFator, kHisValor4}) {
    auto bytes = f.in(image);
    std::fill(bytes.begin(), bytes.end(), '0');
  }
  kHisQtd.in(image).back() = '@';  // +0: zone 4 over the last digit
  return image;
}

}  // namespace

// The layout is built on the first call and shared afterwards.
const Layout& layout() {
  static const Layout l{"HISTMOV", "\\VornelInformatica\\QIR\\Arquivos\\HISTMOV.VNL",
                        records::Attributes{kLength, {1, 21, false}, {{22, 56, true}}}, initial_image()};
  return l;
}

}  // namespace qir::histmov
