// The customer file CLIENTE: 2039-byte records.
//
// Prime key CLI-CODIGO (bytes 1-6). Alternate key 1, the document key, no duplicates:
// CLI-DOCUMENTO and bytes 27-29 (7-29). Alternate key 2, duplicates: CLI-NOME2 +
// CLI-CODCOPIA1 (30-55). Alternate key 3, duplicates: CLI-NOME + CLI-CODCOPIA2
// (56-121). No field is signed. The record holds three address blocks: A (205-424 and
// the city code 459-465), B (466-747, a stored copy of 205-424 and 123-184) and C
// (748-1036). Bytes 1-184 have the shape of the supplier record's (person.h).
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/person.h"
#include "layouts/record_image.h"

namespace qir::layouts::cliente {

inline constexpr std::size_t kLength = 2039;

inline constexpr FieldDesc kCliCodigo = person::kCodigo;            // customer code; prime key
inline constexpr FieldDesc kCliDocumento = person::kDocumento;      // document chosen by the person type
inline constexpr FieldDesc kCliChaveDocumento = person::kChaveDocumento;  // the document key: CLI-DOCUMENTO and 27-29
inline constexpr FieldDesc kCliNome2 = person::kNome2;              // second name; alternate key 2
inline constexpr FieldDesc kCliCodcopia1 = person::kCodcopia1;      // copy of the code; tail of alternate key 2
inline constexpr FieldDesc kCliNome = person::kNome;                // name; alternate key 3
inline constexpr FieldDesc kCliCodcopia2 = person::kCodcopia2;      // copy of the code; tail of alternate key 3
inline constexpr FieldDesc kCliTipopessoa = person::kTipopessoa;    // "F" person, "J" company, "D" other document
inline constexpr FieldDesc kCliCnpj = person::kCnpj;                // company registration number
inline constexpr FieldDesc kCliCpf = person::kCpf;                  // personal registration number, digits
inline constexpr FieldDesc kCliOutrodoc = person::kOutrodoc;        // other document
inline constexpr FieldDesc kCliTexto1 = person::kTexto1;
// Address block A.
inline constexpr FieldDesc kCliEndereco{205, 35};
inline constexpr FieldDesc kCliNumero{240, 5};      // digits
inline constexpr FieldDesc kCliCompl{245, 10};
inline constexpr FieldDesc kCliBairro{255, 25};
inline constexpr FieldDesc kCliCidade{280, 25};
inline constexpr FieldDesc kCliUf{305, 2};
inline constexpr FieldDesc kCliCep{307, 8};         // digits
inline constexpr FieldDesc kCliTexto2{315, 20};
inline constexpr FieldDesc kCliTexto3{335, 20};
inline constexpr FieldDesc kCliTexto4{355, 20};
inline constexpr FieldDesc kCliTexto5{375, 50};
inline constexpr FieldDesc kCliTexto6{425, 30};
inline constexpr FieldDesc kCliValor1{455, 4};      // digits
inline constexpr FieldDesc kCliCodmun{459, 7};      // 7-digit city code
// Address block B: a copy of 205-424 followed by a copy of 123-184.
inline constexpr FieldDesc kCliEndereco3{466, 35};
inline constexpr FieldDesc kCliNumero3{501, 5};
inline constexpr FieldDesc kCliCompl3{506, 10};
inline constexpr FieldDesc kCliBairro3{516, 25};
inline constexpr FieldDesc kCliCidade3{541, 25};
inline constexpr FieldDesc kCliUf3{566, 2};
inline constexpr FieldDesc kCliCep3{568, 8};
inline constexpr FieldDesc kCliTexto9{576, 20};
inline constexpr FieldDesc kCliTexto10{596, 20};
inline constexpr FieldDesc kCliTexto11{616, 20};
inline constexpr FieldDesc kCliTexto12{636, 50};
inline constexpr FieldDesc kCliCnpj3{686, 14};
inline constexpr FieldDesc kCliCpf3{700, 11};
inline constexpr FieldDesc kCliOutrodoc3{711, 20};
inline constexpr FieldDesc kCliTexto13{731, 17};
// Address block C.
inline constexpr FieldDesc kCliEndereco2{748, 35};
inline constexpr FieldDesc kCliNumero2{783, 5};
inline constexpr FieldDesc kCliCompl2{788, 10};
inline constexpr FieldDesc kCliBairro2{798, 25};
inline constexpr FieldDesc kCliCidade2{823, 25};
inline constexpr FieldDesc kCliUf2{848, 2};
inline constexpr FieldDesc kCliCep2{850, 8};
inline constexpr FieldDesc kCliTexto8{968, 14};
inline constexpr FieldDesc kCliCodmun2{1030, 7};

inline constexpr FieldDesc kCliCodtab1{1037, 3};
inline constexpr FieldDesc kCliCodtab2{1043, 3};
inline constexpr FieldDesc kCliCodcopia3{1064, 6};  // third copy of the code; part of no key
inline constexpr FieldDesc kCliFlag1{1070, 1};
inline constexpr FieldDesc kCliFlag4{1071, 1};
inline constexpr FieldDesc kCliFlag3{1072, 1};
inline constexpr FieldDesc kCliObs1{1125, 50};      // four observation lines
inline constexpr FieldDesc kCliObs2{1175, 50};
inline constexpr FieldDesc kCliObs3{1225, 50};
inline constexpr FieldDesc kCliObs4{1275, 50};
inline constexpr FieldDesc kCliTexto7{1325, 50};
inline constexpr FieldDesc kCliData{1900, 8};       // a date, DDMMYYYY
inline constexpr FieldDesc kCliFlag2{2010, 1};

// CLI-LISTA: 5 entries of 105 characters from byte 1375; fields of one entry.
inline constexpr RepeatedGroup kCliLista{1375, 5, 105};
inline constexpr FieldDesc kLisTexto1{1, 20};       // CLI-LIS-TEXTO1, inside an entry
inline constexpr FieldDesc kLisTexto2{21, 15};      // CLI-LIS-TEXTO2
inline constexpr FieldDesc kLisTexto3{36, 20};      // CLI-LIS-TEXTO3
inline constexpr FieldDesc kLisTexto4{56, 50};      // CLI-LIS-TEXTO4

// Name, store path, attributes and initial image of the customer file.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 2039.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::cliente
