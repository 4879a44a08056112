// The product file PRODUTO: 943-byte records.
//
// Prime key PRO-CODIGO (bytes 1-6). Alternate keys, all with duplicates: 1 PRO-CODALT1
// (7-24), 2 PRO-CODALT2 (25-42), 3 PRO-DESCR1 + PRO-CODCOPIA1 (43-88), 4 PRO-CODTAB1 +
// PRO-CODCOPIA2 (89-97). Numbers are zoned digits with the point implied (7+4: seven
// integer and four decimal digits); signed ones carry the sign in the zone of their
// last byte (+0 is "0000000000@"). The ranges that no job of this system reads belong
// to the store system and are listed only in the initial image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::produto {

inline constexpr std::size_t kLength = 943;

inline constexpr FieldDesc kProCodigo{1, 6};        // product code; prime key
inline constexpr FieldDesc kProCodalt1{7, 18};      // first alternate code; alternate key 1
inline constexpr FieldDesc kProCodalt2{25, 18};     // second alternate code; alternate key 2
inline constexpr FieldDesc kProDescr1{43, 40};      // first text line; alternate key 3
inline constexpr FieldDesc kProCodcopia1{83, 6};    // copy of the code; tail of alternate key 3
inline constexpr FieldDesc kProCodtab1{89, 3};      // 3-character code; alternate key 4
inline constexpr FieldDesc kProCodcopia2{92, 6};    // copy of the code; tail of alternate key 4
inline constexpr FieldDesc kProDescr2{98, 40};      // second text line
inline constexpr FieldDesc kProDescr3{138, 40};     // third text line
inline constexpr FieldDesc kProUnidade{178, 2};     // unit code
inline constexpr FieldDesc kProCodtab2{180, 3};
inline constexpr FieldDesc kProCodtab3{183, 3};
inline constexpr FieldDesc kProCodtab4{186, 3};
inline constexpr FieldDesc kProInd1{191, 1};        // one-digit number, "3" after an import
inline constexpr FieldDesc kProInd2{192, 1};        // one-digit number, "2" after an import
inline constexpr FieldDesc kProValor1{193, 11};     // 7+4
inline constexpr FieldDesc kProValor2{204, 11};     // 7+4
inline constexpr FieldDesc kProValor3{215, 11};     // 7+4, 1.0000 after an import
inline constexpr FieldDesc kProFlag1{299, 1};
inline constexpr FieldDesc kProFlag2{300, 1};
inline constexpr FieldDesc kProAliquota{316, 4};    // tax rate in percent, 2+2
inline constexpr FieldDesc kProOrigem{320, 1};      // origin digit of the tax situation
inline constexpr FieldDesc kProCst{321, 2};         // tax situation code
inline constexpr FieldDesc kProValor4{332, 4};      // 2+2
inline constexpr FieldDesc kProValor5{338, 2};
inline constexpr FieldDesc kProNcm{340, 8};         // NCM code: with PRO-NCM-EX the key of TABENCM
inline constexpr FieldDesc kProNcmEx{348, 2};       // NCM complement
inline constexpr FieldDesc kProPreco{360, 11};      // unit price, 7+4
inline constexpr FieldDesc kProValor6{379, 11};     // 7+4
inline constexpr FieldDesc kProValor7{398, 11};     // 7+4
inline constexpr FieldDesc kProValor8{417, 11};     // 7+4
inline constexpr FieldDesc kProPreco2{442, 11};     // second unit price, 7+4
inline constexpr FieldDesc kProValor9{467, 11};     // 7+4
inline constexpr FieldDesc kProValor10{492, 11};    // 7+4
inline constexpr FieldDesc kProValor11{517, 11};    // 7+4
inline constexpr FieldDesc kProValor12{528, 11};    // 7+4
inline constexpr FieldDesc kProEstoque{539, 11};    // stock quantity, signed 7+4
inline constexpr FieldDesc kProEstoque2{550, 11};   // second quantity, signed 7+4
inline constexpr FieldDesc kProFlag3{611, 1};
inline constexpr FieldDesc kProVendido{679, 1};     // sold flag: "S" sold, "N" not sold
inline constexpr FieldDesc kProValor13{680, 7};
inline constexpr FieldDesc kProValor14{687, 3};
inline constexpr FieldDesc kProValor15{753, 4};     // 2+2
inline constexpr FieldDesc kProMarca{794, 1};       // mark, blanked whenever the stock changes

// Name, store path, attributes and initial image of the product file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 943.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::produto
