// The store's user file USUARIO: 11893-byte records, prime key bytes 1-20, no alternate
// key. Written only by the store system; the jobs read one record to learn whether
// another program holds it, and the goods entries take the user code from it.
#pragma once

#include <cstddef>

#include "common/field.h"
#include "layouts/layout.h"

namespace qir::layouts::usuario {

inline constexpr std::size_t kLength = 11893;

inline constexpr FieldDesc kUsuCodigo{1, 10};  // USU-CODIGO: the user code
inline constexpr FieldDesc kUsuChave{1, 20};   // USU-CHAVE: the prime key, the code and 10 further bytes

// Name, store path, attributes and initial image (blanks) of the user file.
const Layout& layout();

}  // namespace qir::layouts::usuario
