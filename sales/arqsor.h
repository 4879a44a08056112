// The history pass's work file ARQSOR (C:\VornelInformatica\Temp\ARQSOR.VNL): 46-byte
// records, one per product and day, prime key product and date (bytes 1-14), no
// alternate key. The three sums are unsigned: each holds a magnitude.
#pragma once

#include <cstddef>

#include "common/field.h"
#include "common/zoned.h"
#include "layouts/layout.h"

namespace qir::sales::arqsor {

inline constexpr std::size_t kLength = 46;

inline constexpr FieldDesc kSorProduto{1, 6};   // product code (PRO-CODIGO)
inline constexpr FieldDesc kSorData{7, 8};      // day of the movements, YYYYMMDD
inline constexpr FieldDesc kSorChave = adjacent(kSorProduto, kSorData);  // the prime key
inline constexpr FieldDesc kSorCodiemp{15, 3};  // company code, its last character a plain digit
inline constexpr FieldDesc kSorValor1{18, 11};  // sum of quantity times factor, 7+4
inline constexpr FieldDesc kSorValor2{29, 9};   // sum of quantity times unit price, 7+2
inline constexpr FieldDesc kSorValor3{38, 9};   // sum of quantity times value per unit, 7+2

inline constexpr ZonedField kValor1{kSorValor1, 4, false};
inline constexpr ZonedField kValor2{kSorValor2, 2, false};
inline constexpr ZonedField kValor3{kSorValor3, 2, false};

// Name, path, attributes and initial image (zeros, blanks in nothing) of the work file.
const layouts::Layout& layout();

}  // namespace qir::sales::arqsor
