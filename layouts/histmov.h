// The store's stock-history file HISTMOV: 330-byte records, one per stock movement.
//
// Prime key bytes 1-21 (product, date, time, sequence), no duplicates. Alternate key 1
// bytes 22-77 (56 bytes) with duplicates. Numbers are zoned digits; the quantity
// carries its sign in the zone of its last byte. Only the fields that the jobs use
// are named; the rest of the record is the store system's.
#pragma once

#include <cstddef>

#include "common/field.h"
#include "layouts/layout.h"

namespace qir::layouts::histmov {

inline constexpr std::size_t kLength = 330;

inline constexpr FieldDesc kHisProduto{1, 6};    // HIS-PRODUTO: product code, digits
inline constexpr FieldDesc kHisData{7, 8};       // HIS-DATA: date of the movement, YYYYMMDD
inline constexpr FieldDesc kHisHora{15, 4};      // HIS-HORA: time, HHMM
inline constexpr FieldDesc kHisSeq{19, 3};       // HIS-SEQ: sequence, digits
inline constexpr FieldDesc kHisChave = adjacent(kHisProduto, kHisData, kHisHora, kHisSeq);  // the prime key
inline constexpr FieldDesc kHisAlternate{22, 56};  // alternate key 1 (duplicates)
inline constexpr FieldDesc kHisTipo{58, 3};      // HIS-TIPO: movement type ("103", "201", ...)
inline constexpr FieldDesc kHisQtd{80, 11};      // HIS-QTD: quantity, signed, 7 + 4 decimals
inline constexpr FieldDesc kHisPreco{91, 11};    // HIS-PRECO: unit price, 7 + 4 decimals
inline constexpr FieldDesc kHisFator{102, 11};   // HIS-FATOR: quantity factor, 7 + 4 decimals
inline constexpr FieldDesc kHisValor4{141, 11};  // HIS-VALOR4: value per unit, 7 + 4 decimals
inline constexpr FieldDesc kHisFlag1{193, 1};    // HIS-FLAG1: "S" on a type "201" is not summed
inline constexpr FieldDesc kHisFlag2{194, 1};    // HIS-FLAG2: "N" is not summed
inline constexpr FieldDesc kHisEnviado{234, 1};  // HIS-ENVIADO: "S" already summed (edition B)

inline constexpr int kAlternateKey = 1;  // key number of the alternate key

// Name, store path, attributes and initial image of the stock-history file: blanks,
// zeros in the digit fields, +0 ("0000000000@") in the quantity.
const Layout& layout();

}  // namespace qir::layouts::histmov
