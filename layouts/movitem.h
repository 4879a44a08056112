// The store's goods-movement items MOVITEM: 450-byte records, one per item of a
// goods-movement document (MOVIMEN).
//
// Prime key bytes 1-14 (type, document, item), no alternate key. The goods entries write
// one item per booked entry, with the product's codes, texts and unit copied in, and
// never rewrite one. Quantities are zoned digits 7 + 4 decimals. The fields that no job
// of this system sets belong to the store system and are listed only in the initial
// image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "common/zoned.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::movitem {

inline constexpr std::size_t kLength = 450;

inline constexpr FieldDesc kMviTipo{1, 3};        // MVI-TIPO: movement type, as its header
inline constexpr FieldDesc kMviDocumento{4, 8};   // MVI-DOCUMENTO: document number, as its header
inline constexpr FieldDesc kMviItem{12, 3};       // MVI-ITEM: item number in the document, digits
inline constexpr FieldDesc kMviChave = adjacent(kMviTipo, kMviDocumento, kMviItem);  // the prime key
inline constexpr FieldDesc kMviProduto{15, 6};    // MVI-PRODUTO: product code, digits
inline constexpr FieldDesc kMviCodalt1{21, 18};   // MVI-CODALT1: the product's first alternate code
inline constexpr FieldDesc kMviCodalt2{39, 18};   // MVI-CODALT2: its second alternate code
inline constexpr FieldDesc kMviInd1{57, 1};       // MVI-IND1: one-digit indicator
inline constexpr FieldDesc kMviInd2{58, 1};       // MVI-IND2: one-digit indicator
inline constexpr FieldDesc kMviDescr1{59, 40};    // MVI-DESCR1: product text, line 1
inline constexpr FieldDesc kMviDescr2{99, 40};    // MVI-DESCR2: line 2
inline constexpr FieldDesc kMviDescr3{139, 40};   // MVI-DESCR3: line 3
inline constexpr FieldDesc kMviUnidade{259, 2};   // MVI-UNIDADE: the product's unit code
inline constexpr ZonedField kMviQtd{{261, 11}, 4};    // MVI-QTD: quantity received
inline constexpr ZonedField kMviFator{{272, 11}, 4};  // MVI-FATOR: quantity factor
inline constexpr ZonedField kMviPreco{{283, 11}, 4};  // MVI-PRECO: unit price

// Name, store path, attributes and initial image of the item file: blanks in the text
// fields, zeros in the digit fields.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 450.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::movitem
