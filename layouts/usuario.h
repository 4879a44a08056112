// The store's user file USUARIO: 11893-byte records, prime key bytes 1-20 (USU-CHAVE),
// no alternate key. Written only by the store system; only the key is named here, the
// rest of the record is the store system's.
#pragma once

#include <cstddef>

#include "common/field.h"
#include "layouts/layout.h"

namespace qir::layouts::usuario {

inline constexpr std::size_t kLength = 11893;

inline constexpr FieldDesc kUsuChave{1, 20};   // USU-CHAVE: the user code and 10 further characters; prime key
inline constexpr FieldDesc kUsuCodigo{1, 10};  // USU-CODIGO: the user code, the first half of the key

// Name, store path, attributes and initial image (blanks) of the user file.
const Layout& layout();

}  // namespace qir::layouts::usuario
