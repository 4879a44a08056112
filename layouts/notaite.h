// The invoice item file NOTAITE: 1756-byte records, one per invoice item.
//
// Prime key bytes 1-27: the header's 24-byte key (see notafis.h) followed by the item
// number; no alternate key. Numbers are unsigned zoned digits with the point implied
// (7+4: seven integer and four decimal digits). Only the fields that the transfers job
// sets are named; the rest of the record lies in the initial image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "common/zoned.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::notaite {

inline constexpr std::size_t kLength = 1756;

inline constexpr FieldDesc kNfiTipo{1, 3};        // copy of NFS-TIPO
inline constexpr FieldDesc kNfiNumero{4, 9};      // copy of NFS-NUMERO
inline constexpr FieldDesc kNfiSerie{13, 3};      // copy of NFS-SERIE
inline constexpr FieldDesc kNfiCompl{16, 2};      // copy of NFS-COMPL
inline constexpr FieldDesc kNfiTipocli{18, 1};    // copy of NFS-TIPOCLI
inline constexpr FieldDesc kNfiCliente{19, 6};    // copy of NFS-CLIENTE
inline constexpr FieldDesc kNfiNota = adjacent(kNfiTipo, kNfiNumero, kNfiSerie, kNfiCompl, kNfiTipocli, kNfiCliente);
inline constexpr FieldDesc kNfiItem{25, 3};       // item number inside the invoice, digits
inline constexpr FieldDesc kNfiChave = adjacent(kNfiNota, kNfiItem);  // the prime key
inline constexpr FieldDesc kNfiProduto{28, 6};    // product code, digits
inline constexpr FieldDesc kNfiCodalt1{34, 18};
inline constexpr FieldDesc kNfiCodalt2{52, 18};
inline constexpr FieldDesc kNfiInd1{70, 1};       // digit
inline constexpr FieldDesc kNfiInd2{71, 1};       // digit
inline constexpr FieldDesc kNfiUnidade{72, 2};
inline constexpr FieldDesc kNfiDescr1{74, 40};
inline constexpr FieldDesc kNfiDescr2{114, 40};
inline constexpr FieldDesc kNfiDescr3{154, 40};
inline constexpr FieldDesc kNfiFlag1{494, 1};
inline constexpr FieldDesc kNfiCst{495, 3};       // origin digit and tax situation, digits
inline constexpr FieldDesc kNfiGrupocfop{498, 1}; // the header's CFOP entry of the item, 1-3
inline constexpr ZonedField kNfiFator{{500, 11}, 4};
inline constexpr ZonedField kNfiQtd{{511, 11}, 4};
inline constexpr ZonedField kNfiPreco{{522, 15}, 8};
inline constexpr FieldDesc kNfiFlag2{573, 1};
inline constexpr FieldDesc kNfiFlag3{574, 1};
inline constexpr FieldDesc kNfiFlag4{575, 1};
inline constexpr ZonedField kNfiTotal{{576, 9}, 2};
inline constexpr ZonedField kNfiPreco2{{585, 11}, 4};
inline constexpr ZonedField kNfiPreco3{{596, 11}, 4};
inline constexpr ZonedField kNfiValor1{{607, 11}, 4};
inline constexpr ZonedField kNfiAliquota{{639, 4}, 2};   // ICMS rate in percent
inline constexpr ZonedField kNfiBase{{643, 9}, 2};       // ICMS base
inline constexpr ZonedField kNfiIcms{{652, 9}, 2};       // ICMS value
inline constexpr ZonedField kNfiValor2{{661, 9}, 2};
inline constexpr ZonedField kNfiDifbase{{670, 9}, 2};    // part of the total outside the base
inline constexpr FieldDesc kNfiTrib{764, 1};      // "T" taxed, "O" other
inline constexpr ZonedField kNfiPercred{{765, 6}, 3};    // base reduction in percent
inline constexpr FieldDesc kNfiNcm{771, 8};
inline constexpr FieldDesc kNfiNcmEx{779, 2};
inline constexpr FieldDesc kNfiValor3{781, 2};    // digits
inline constexpr FieldDesc kNfiValor4{786, 4};    // digits
inline constexpr ZonedField kNfiTotal2{{817, 9}, 2};
inline constexpr FieldDesc kNfiFlag5{826, 1};

// Name, store path, attributes and initial image (text blanks, digits zeros) of the file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 1756.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::notaite
