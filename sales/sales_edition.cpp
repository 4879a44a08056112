/*
 * Keeps one settings record per edition and hands out Tornavi's only for Edition::kTornavi; any
 * other edition gets Valmera's.
 */
#include "sales/sales_edition.h"

namespace qir::sales {

const SalesEdition& sales_edition(Edition edition) {
  static const SalesEdition kValmera{3, {"201", "205", "208", "209", "211"}, false, true};
  static const SalesEdition kTornavi{6, {"201", "205", "208", "209", "210"}, true, false};
  return edition == Edition::kTornavi ? kTornavi : kValmera;
}

}  // namespace qir::sales
