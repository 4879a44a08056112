// The store system's point-of-sale sales file AUTOCOM: 1159-byte records, one per sale.
//
// Prime key AUC-VENDA (bytes 1-8). Alternate keys, all with duplicates: 1 AUC-CHAVE1
// (9-18), 2 AUC-CHAVE2 (19-24), 3 AUC-DATA (25-32), on which the sales export reads
// the sales in date order. Amounts are signed zoned digits (the sign in the zone of
// the last byte). The export mark at byte 1060 is the one byte that the monitor ever
// writes; every other byte is the store system's, and a rewrite must keep it.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::autocom {

inline constexpr std::size_t kLength = 1159;

inline constexpr FieldDesc kAucVenda{1, 8};       // sale number, digits; prime key
inline constexpr FieldDesc kAucChave1{9, 10};     // alternate key 1
inline constexpr FieldDesc kAucChave2{19, 6};     // alternate key 2
inline constexpr FieldDesc kAucData{25, 8};       // sale date YYYYMMDD; alternate key 3
inline constexpr FieldDesc kAucSituacao{33, 1};   // sale status: "P" is exported
inline constexpr FieldDesc kAucTexto1{48, 1};     // sent as stored
inline constexpr FieldDesc kAucTexto2{49, 6};     // sent as stored
inline constexpr FieldDesc kAucHora{76, 4};       // sale time HHMM
inline constexpr FieldDesc kAucPag91{102, 9};     // amount of payment slot 91, signed
inline constexpr FieldDesc kAucTotal{111, 9};     // sale amount, signed
// The payment slots 01, 02, 03, 06, 04, 05 and 90, one signed 9-digit amount each,
// in this order in the record (slot 06 lies between 03 and 04).
inline constexpr RepeatedGroup kAucPagamentos{228, 7, 9};
inline constexpr FieldDesc kAucPag01 = kAucPagamentos.entry(1);
inline constexpr FieldDesc kAucPag02 = kAucPagamentos.entry(2);
inline constexpr FieldDesc kAucPag03 = kAucPagamentos.entry(3);
inline constexpr FieldDesc kAucPag06 = kAucPagamentos.entry(4);
inline constexpr FieldDesc kAucPag04 = kAucPagamentos.entry(5);
inline constexpr FieldDesc kAucPag05 = kAucPagamentos.entry(6);
inline constexpr FieldDesc kAucPag90 = kAucPagamentos.entry(7);
inline constexpr FieldDesc kAucTexto3{894, 9};    // sent as stored
inline constexpr FieldDesc kAucTexto4{908, 8};    // sent as stored
inline constexpr FieldDesc kAucPag03Compl{982, 3};  // detail of payment slot 03
inline constexpr FieldDesc kAucFlag1{985, 1};     // a sale is exported only while blank
inline constexpr FieldDesc kAucExportado{1060, 1};  // export mark: "*" once exported

inline constexpr int kDateKey = 3;  // key number of AUC-DATA
inline constexpr char kExported = '*';

// Name, store path, attributes and initial image of the sales file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 1159.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::autocom
