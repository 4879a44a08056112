// The store's stock-history file HISTMOV: 330-byte records, one per stock movement.
//
// Prime key bytes 1-21 (product, date, time, sequence), no duplicates. Alternate key 1
// bytes 22-77 (56 bytes, from HIS-TIPOCLI to HIS-ITEM) with duplicates. Numbers are
// zoned digits (7+4: seven integer and four decimal digits); the quantity carries its
// sign in the zone of its last byte. The fields that no job of this system sets belong
// to the store system and are listed only in the initial image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::histmov {

inline constexpr std::size_t kLength = 330;

inline constexpr FieldDesc kHisProduto{1, 6};    // HIS-PRODUTO: product code, digits
inline constexpr FieldDesc kHisData{7, 8};       // HIS-DATA: date of the movement, YYYYMMDD
inline constexpr FieldDesc kHisHora{15, 4};      // HIS-HORA: time, HHMM
inline constexpr FieldDesc kHisSeq{19, 3};       // HIS-SEQ: sequence, digits
inline constexpr FieldDesc kHisChave = adjacent(kHisProduto, kHisData, kHisHora, kHisSeq);  // the prime key
inline constexpr FieldDesc kHisTipocli{22, 1};   // HIS-TIPOCLI: "C" customer, "D" goods entry
inline constexpr FieldDesc kHisCliente{23, 6};   // HIS-CLIENTE: counterpart code, digits
inline constexpr FieldDesc kHisTexto1{29, 3};    // HIS-TEXTO1
inline constexpr FieldDesc kHisData2{32, 8};     // HIS-DATA2: second copy of the date
inline constexpr FieldDesc kHisHora2{40, 4};     // HIS-HORA2: time, HHMM
inline constexpr FieldDesc kHisProduto2{44, 6};  // HIS-PRODUTO2: second copy of the product code
inline constexpr FieldDesc kHisDocumento{50, 8}; // HIS-DOCUMENTO: goods-movement document, digits
inline constexpr FieldDesc kHisTipo{58, 3};      // HIS-TIPO: movement type ("103", "201", ...)
inline constexpr FieldDesc kHisNumnf{61, 9};     // HIS-NUMNF: invoice number, digits
inline constexpr FieldDesc kHisSerie{70, 3};     // HIS-SERIE: invoice series
inline constexpr FieldDesc kHisNfcompl{73, 2};   // HIS-NFCOMPL: invoice complement, digits
inline constexpr FieldDesc kHisItem{75, 3};      // HIS-ITEM: item number, digits
inline constexpr FieldDesc kHisAlternate = adjacent(kHisTipocli, kHisCliente, kHisTexto1, kHisData2, kHisHora2,
                                                    kHisProduto2, kHisDocumento, kHisTipo, kHisNumnf, kHisSerie,
                                                    kHisNfcompl, kHisItem);  // alternate key 1 (duplicates)
inline constexpr FieldDesc kHisUnidade{78, 2};   // HIS-UNIDADE: the product's unit code
inline constexpr FieldDesc kHisQtd{80, 11};      // HIS-QTD: quantity, signed, 7 + 4 decimals, stored positive
inline constexpr FieldDesc kHisPreco{91, 11};    // HIS-PRECO: unit price, 7 + 4 decimals
inline constexpr FieldDesc kHisFator{102, 11};   // HIS-FATOR: quantity factor, 7 + 4 decimals
inline constexpr FieldDesc kHisValor1{113, 6};   // HIS-VALOR1: digits
inline constexpr FieldDesc kHisValor2{119, 11};  // HIS-VALOR2: 7 + 4 decimals
inline constexpr FieldDesc kHisValor3{130, 11};  // HIS-VALOR3: 7 + 4 decimals
inline constexpr FieldDesc kHisValor4{141, 11};  // HIS-VALOR4: value per unit, 7 + 4 decimals
inline constexpr FieldDesc kHisAliquota{152, 4}; // HIS-ALIQUOTA: ICMS rate in percent, 2 + 2 decimals
inline constexpr FieldDesc kHisValor5{156, 4};   // HIS-VALOR5: digits
inline constexpr FieldDesc kHisUsuario{183, 10}; // HIS-USUARIO: user who caused the movement
inline constexpr FieldDesc kHisFlag1{193, 1};    // HIS-FLAG1: "S" on a type "201" is not summed
inline constexpr FieldDesc kHisFlag2{194, 1};    // HIS-FLAG2: "N" is not summed
inline constexpr FieldDesc kHisEnviado{234, 1};  // HIS-ENVIADO: "S" already summed (edition B)

inline constexpr int kAlternateKey = 1;  // key number of the alternate key

// Name, store path, attributes and initial image of the stock-history file: blanks in
// the text fields, zeros in the digit fields, +0 ("0000000000@") in the signed ones.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 330.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::histmov
