/*
 * Builds the ARQSOR layout once, on first call: 46-byte records keyed on product and date, with an
 * all-zero initial image.
 */
#include "sales/arqsor.h"

#include <string>

#include "common/places.h"

namespace qir::sales::arqsor {

const layouts::Layout& layout() {
  static const layouts::Layout l{"ARQSOR", std::string(places::kSalesWork),
                                 records::Attributes{kLength, records::Key{kSorChave.pos, kSorChave.len}, {}},
                                 std::string(kLength, '0')};
  return l;
}

}  // namespace qir::sales::arqsor
