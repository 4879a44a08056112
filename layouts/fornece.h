// The supplier file FORNECE: 1407-byte records.
//
// Prime key FOR-CODIGO (bytes 1-6). Alternate key 1, the document key, no duplicates:
// FOR-DOCUMENTO and bytes 27-29 (7-29). Alternate key 2, duplicates: FOR-NOME2 +
// FOR-CODCOPIA1 (30-55). Alternate key 3, duplicates: FOR-NOME + FOR-CODCOPIA2
// (56-121). No field is signed. Bytes 1-184 have the shape of the customer record's
// (person.h); from byte 185 on the two records differ.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/person.h"
#include "layouts/record_image.h"

namespace qir::layouts::fornece {

inline constexpr std::size_t kLength = 1407;

inline constexpr FieldDesc kForCodigo = person::kCodigo;            // supplier code; prime key
inline constexpr FieldDesc kForDocumento = person::kDocumento;      // document chosen by the person type
inline constexpr FieldDesc kForChaveDocumento = person::kChaveDocumento;  // the document key: FOR-DOCUMENTO and 27-29
inline constexpr FieldDesc kForNome2 = person::kNome2;              // second name; alternate key 2
inline constexpr FieldDesc kForCodcopia1 = person::kCodcopia1;      // copy of the code; tail of alternate key 2
inline constexpr FieldDesc kForNome = person::kNome;                // name; alternate key 3
inline constexpr FieldDesc kForCodcopia2 = person::kCodcopia2;      // copy of the code; tail of alternate key 3
inline constexpr FieldDesc kForTipopessoa = person::kTipopessoa;    // "F" person, "J" company, "D" other document
inline constexpr FieldDesc kForCnpj = person::kCnpj;
inline constexpr FieldDesc kForCpf = person::kCpf;                  // digits
inline constexpr FieldDesc kForOutrodoc = person::kOutrodoc;
inline constexpr FieldDesc kForTexto1 = person::kTexto1;
inline constexpr FieldDesc kForEndereco{185, 35};
inline constexpr FieldDesc kForNumero{220, 5};      // digits
inline constexpr FieldDesc kForCompl{225, 10};
inline constexpr FieldDesc kForBairro{235, 25};
inline constexpr FieldDesc kForCidade{260, 25};
inline constexpr FieldDesc kForUf{285, 2};
inline constexpr FieldDesc kForCep{287, 8};         // digits
inline constexpr FieldDesc kForTexto2{295, 20};
inline constexpr FieldDesc kForTexto3{315, 20};
inline constexpr FieldDesc kForTexto4{335, 20};
inline constexpr FieldDesc kForTexto5{355, 50};
inline constexpr FieldDesc kForTexto6{405, 30};
inline constexpr FieldDesc kForValor1{435, 4};      // digits
inline constexpr FieldDesc kForCodmun{439, 7};      // 7-digit city code
inline constexpr FieldDesc kForCodtab1{446, 3};
inline constexpr FieldDesc kForCodtab2{452, 3};
inline constexpr FieldDesc kForFlag3{458, 1};
inline constexpr FieldDesc kForFlag2{459, 1};
inline constexpr FieldDesc kForFlag1{497, 1};
inline constexpr FieldDesc kForObs1{511, 50};       // four observation lines
inline constexpr FieldDesc kForObs2{561, 50};
inline constexpr FieldDesc kForObs3{611, 50};
inline constexpr FieldDesc kForObs4{661, 50};
inline constexpr FieldDesc kForTexto7{711, 50};
inline constexpr RepeatedGroup kForLista{761, 5, 105};  // 5 entries of 105 characters
inline constexpr FieldDesc kForData{1286, 8};       // a date, DDMMYYYY

// Name, store path, attributes and initial image of the supplier file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 1407.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::fornece
