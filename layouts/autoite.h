// The store system's point-of-sale items file AUTOITE: 306-byte records, one per item
// of a sale.
//
// Prime key AUI-VENDA + AUI-ITEM (bytes 1-11), no alternate key: the items of one sale
// follow one another in item-number order. Amounts and the ICMS rate are signed zoned
// digits. Every range without a name is the store system's.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::autoite {

inline constexpr std::size_t kLength = 306;

inline constexpr FieldDesc kAuiVenda{1, 8};       // sale number, digits (AUC-VENDA of the sale)
inline constexpr FieldDesc kAuiItem{9, 3};        // item number within the sale, digits
inline constexpr FieldDesc kAuiChave = adjacent(kAuiVenda, kAuiItem);  // the prime key
inline constexpr FieldDesc kAuiCancelado{12, 1};  // "S": the item is cancelled
inline constexpr FieldDesc kAuiProduto{14, 6};    // product code, digits
inline constexpr FieldDesc kAuiTexto1{180, 11};   // sent as stored
inline constexpr FieldDesc kAuiTexto2{202, 11};   // sent as stored
inline constexpr FieldDesc kAuiValor{213, 9};     // item amount, signed
inline constexpr FieldDesc kAuiTexto3{222, 11};   // sent as stored
inline constexpr FieldDesc kAuiAliquota{245, 4};  // ICMS rate in percent, signed, 2+2
inline constexpr FieldDesc kAuiSittrib{249, 1};   // tax situation: "F", "I", "O" or other

// Name, store path, attributes and initial image of the items file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 306.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::autoite
