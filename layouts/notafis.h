// The invoice header file NOTAFIS: 6118-byte records, one per invoice.
//
// Prime key bytes 1-24 (type, number, series, complement, customer kind, customer).
// Alternate key 1 bytes 4-24 (the prime key without the type), duplicates allowed;
// alternate key 2 bytes 25-32 (NFS-DATA), duplicates allowed. Numbers are unsigned
// zoned digits with the point implied (7+2: seven integer and two decimal digits).
// The store system keeps far more in the record than the transfers job knows: only
// the fields that the job sets or reads are named, the rest lies in the initial image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "common/zoned.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::notafis {

inline constexpr std::size_t kLength = 6118;

inline constexpr FieldDesc kNfsTipo{1, 3};        // movement type, "201" for a transfer
inline constexpr FieldDesc kNfsNumero{4, 9};      // invoice number, digits
inline constexpr FieldDesc kNfsSerie{13, 3};      // series
inline constexpr FieldDesc kNfsCompl{16, 2};      // complement, digits ("00")
inline constexpr FieldDesc kNfsTipocli{18, 1};    // kind of counterpart, "C" customer
inline constexpr FieldDesc kNfsCliente{19, 6};    // counterpart code, digits
inline constexpr FieldDesc kNfsChave = adjacent(kNfsTipo, kNfsNumero, kNfsSerie, kNfsCompl, kNfsTipocli, kNfsCliente);
inline constexpr FieldDesc kNfsChaveNumero = adjacent(kNfsNumero, kNfsSerie, kNfsCompl, kNfsTipocli, kNfsCliente);
inline constexpr FieldDesc kNfsData{25, 8};       // invoice date YYYYMMDD; alternate key 2
inline constexpr FieldDesc kNfsFlag1{38, 1};      // "S": counts for the number search
inline constexpr FieldDesc kNfsFlag2{39, 1};
inline constexpr FieldDesc kNfsFlag3{40, 1};      // "S" or "D": does not count for the number search
inline constexpr FieldDesc kNfsFlag4{41, 1};
inline constexpr FieldDesc kNfsFlag5{42, 1};
inline constexpr FieldDesc kNfsFlag6{43, 1};
inline constexpr FieldDesc kNfsFlag7{44, 1};
inline constexpr FieldDesc kNfsFlag8{45, 1};
inline constexpr FieldDesc kNfsFlag9{46, 1};
inline constexpr FieldDesc kNfsFlag10{47, 1};
inline constexpr FieldDesc kNfsValor1{48, 6};     // digits
inline constexpr FieldDesc kNfsValor2{54, 3};     // digits
inline constexpr FieldDesc kNfsOperacao{57, 50};  // operation text
inline constexpr RepeatedGroup kNfsTextos{124, 20, 80};  // 20 text lines
inline constexpr ZonedField kNfsTotvalor1{{1761, 11}, 4};
inline constexpr ZonedField kNfsTotvalor2{{1772, 11}, 4};
inline constexpr FieldDesc kNfsData2{1861, 8};    // date DDMMYYYY
inline constexpr FieldDesc kNfsHora{1869, 4};     // time HHMM
inline constexpr ZonedField kNfsTotitens1{{2048, 9}, 2};
inline constexpr ZonedField kNfsTotbase{{3397, 9}, 2};
inline constexpr ZonedField kNfsTotIcms{{3406, 9}, 2};
inline constexpr ZonedField kNfsTotdifbase{{3424, 9}, 2};
inline constexpr ZonedField kNfsTotitens2{{3574, 9}, 2};
inline constexpr ZonedField kNfsTotitens3{{3592, 9}, 2};
inline constexpr FieldDesc kNfsFlag11{3622, 1};
inline constexpr RepeatedGroup kNfsBlocos{3623, 20, 22};  // 20 blocks: 2 text bytes, 20 digits
inline constexpr FieldDesc kNfsUsuario{4962, 10};  // user who made the invoice
inline constexpr FieldDesc kNfsData3{4972, 8};     // date DDMMYYYY
inline constexpr FieldDesc kNfsHora2{4980, 4};     // time HHMM
inline constexpr FieldDesc kNfsChaveAcesso{5050, 44};  // access key, filled by the e-invoice issue
inline constexpr FieldDesc kNfsProtocolo{5108, 17};    // authorisation protocol, filled by the issue
inline constexpr FieldDesc kNfsModelo{5246, 3};
inline constexpr FieldDesc kNfsFlag12{5250, 1};
inline constexpr FieldDesc kNfsTexto500{5356, 500};

// The CFOP entries: 4 entries of 330 bytes from byte 2077; fields of one entry.
inline constexpr RepeatedGroup kNfsCfop{2077, 4, 330};
inline constexpr FieldDesc kNfsCfopCodigo{1, 4};        // NFS-CFOP: CFOP code, digits
inline constexpr FieldDesc kNfsCfopTexto{5, 2};         // blanks
inline constexpr FieldDesc kNfsCfopInd{7, 2};           // digits
inline constexpr ZonedField kNfsCfopTotal1{{14, 9}, 2};
inline constexpr ZonedField kNfsCfopTotal2{{104, 9}, 2};
// The rate entries inside a CFOP entry: 5 entries of 40 bytes from the entry's byte 131;
// fields of one rate entry. A rate entry whose rate is zero is free.
inline constexpr RepeatedGroup kNfsAliquotas{131, 5, 40};
inline constexpr ZonedField kNfsAliq{{1, 4}, 2};        // ICMS rate in percent
inline constexpr ZonedField kNfsAliqBase{{5, 9}, 2};
inline constexpr ZonedField kNfsAliqIcms{{14, 9}, 2};
inline constexpr ZonedField kNfsAliqValor4{{32, 9}, 2};

// Field `f` of rate entry `r` (1-5) of CFOP entry `g` (1-4), as a field of the record.
constexpr FieldDesc rate_field(std::size_t g, std::size_t r, FieldDesc f) {
  return kNfsCfop.field(g, kNfsAliquotas.field(r, f));
}
// The same, keeping the field's decimals.
constexpr ZonedField rate_field(std::size_t g, std::size_t r, ZonedField f) {
  return {rate_field(g, r, f.at), f.decimals, f.is_signed};
}
// Field `f` of CFOP entry `g` (1-4), as a field of the record.
constexpr ZonedField cfop_field(std::size_t g, ZonedField f) { return {kNfsCfop.field(g, f.at), f.decimals, f.is_signed}; }

inline constexpr int kAlternateKeyNumero = 1;  // key number of alternate key 1 (bytes 4-24)
inline constexpr int kAlternateKeyData = 2;    // key number of alternate key 2 (NFS-DATA)

// Name, store path, attributes and initial image (text blanks, digits zeros) of the file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 6118.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::notafis
