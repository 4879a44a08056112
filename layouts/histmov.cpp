#include "layouts/histmov.h"

#include <algorithm>

namespace qir::layouts::histmov {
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

const Layout& layout() {
  static const Layout l =
      store_layout("HISTMOV", kLength, kHisChave, {{kHisAlternate, kDuplicates}}, initial_image());
  return l;
}

}  // namespace qir::layouts::histmov
