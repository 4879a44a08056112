/*
 * Builds the PARAMET layout once: byte-1 prime key, all-blank image.
 */
#include "layouts/paramet.h"

namespace qir::layouts::paramet {

const Layout& layout() {
  static const Layout l = store_layout("PARAMET", kLength, kParChave, {}, std::string(kLength, ' '));
  return l;
}

}  // namespace qir::layouts::paramet
