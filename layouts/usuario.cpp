/*
 * Builds the USUARIO layout once: 20-byte prime key, all-blank image.
 */
#include "layouts/usuario.h"

namespace qir::layouts::usuario {

const Layout& layout() {
  static const Layout l = store_layout("USUARIO", kLength, kUsuChave, {}, std::string(kLength, ' '));
  return l;
}

}  // namespace qir::layouts::usuario
