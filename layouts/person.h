// The first 184 bytes of the customer and supplier records (CLIENTE, FORNECE), which
// have one shape: the code, the document key, the two names with their code copies,
// the person type and the three documents. Their places, the four keys over them and
// their initial image are declared here once; cliente.h and fornece.h give each field
// the name of its own file. From byte 185 on the two records differ.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::person {

inline constexpr FieldDesc kCodigo{1, 6};         // the code; prime key
inline constexpr FieldDesc kDocumento{7, 20};     // the document chosen by the person type
inline constexpr FieldDesc kDocumentoFim{27, 3};  // blank: the rest of the document key
inline constexpr FieldDesc kChaveDocumento = adjacent(kDocumento, kDocumentoFim);  // the document key
inline constexpr FieldDesc kNome2{30, 20};        // second name
inline constexpr FieldDesc kCodcopia1{50, 6};     // copy of the code, after the second name
inline constexpr FieldDesc kNome{56, 60};         // name
inline constexpr FieldDesc kCodcopia2{116, 6};    // copy of the code, after the name
inline constexpr FieldDesc kTipopessoa{122, 1};   // "F" person, "J" company, "D" other document
inline constexpr FieldDesc kCnpj{123, 14};        // company registration number
inline constexpr FieldDesc kCpf{137, 11};         // personal registration number, digits
inline constexpr FieldDesc kOutrodoc{148, 20};    // other document
inline constexpr FieldDesc kTexto1{168, 17};

// The layout of the store file `name` of this shape: records of `length` bytes with the
// keys of both files (the code; the document key, no duplicates; the second name and the
// name, each with the code copy after it, duplicates) and the image `initial`.
Layout person_layout(std::string_view name, std::size_t length, std::string initial);

// The initial image of bytes 1-184: text blank, digits zeros.
inline constexpr auto kHeadImage = std::to_array<ImageRange>({
    {kCodigo, Fill::kDigits},    {kDocumento, Fill::kText}, {kDocumentoFim, Fill::kText},
    {kNome2, Fill::kText},       {kCodcopia1, Fill::kDigits}, {kNome, Fill::kText},
    {kCodcopia2, Fill::kDigits}, {kTipopessoa, Fill::kText}, {kCnpj, Fill::kText},
    {kCpf, Fill::kDigits},       {kOutrodoc, Fill::kText},  {kTexto1, Fill::kText},
});

}  // namespace qir::layouts::person
