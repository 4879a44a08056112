// The store's parameter file PARAMET: 8090-byte records, prime key byte 1, no
// alternate key. It holds one record, key "1". Only the fields that the jobs use are
// named here; the rest of the record is the store system's.
#pragma once

#include <cstddef>

#include "common/field.h"
#include "layouts/layout.h"

namespace qir::layouts::paramet {

inline constexpr std::size_t kLength = 8090;
inline constexpr char kRecordKey[] = "1";  // the key of the one record

inline constexpr FieldDesc kParChave{1, 1};      // PAR-CHAVE: the prime key
inline constexpr FieldDesc kParCodiemp{511, 3};  // PAR-CODIEMP: the store's company code

// Name, store path, attributes and initial image (blanks) of the parameter file.
const Layout& layout();

}  // namespace qir::layouts::paramet
