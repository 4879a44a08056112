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

inline constexpr FieldDesc kParChave{1, 1};        // PAR-CHAVE: the prime key
inline constexpr FieldDesc kParNomeemp{62, 20};    // PAR-NOMEEMP: the company name
inline constexpr FieldDesc kParCodiemp{511, 3};    // PAR-CODIEMP: the store's company code
inline constexpr FieldDesc kParArredonda{1402, 1}; // PAR-ARREDONDA: "S" rounds the item's ICMS value
inline constexpr FieldDesc kParEmailrem{1548, 60}; // PAR-EMAILREM: the store's sender e-mail address
inline constexpr FieldDesc kParSerienf{1741, 3};   // PAR-SERIENF: series of the transfer invoices
inline constexpr FieldDesc kParNumnf{1744, 9};     // PAR-NUMNF: the last invoice number used, digits

// Name, store path, attributes and initial image (blanks) of the parameter file.
const Layout& layout();

}  // namespace qir::layouts::paramet
