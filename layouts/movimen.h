// The store's goods-movement headers MOVIMEN: 466-byte records, one per movement type
// and document number.
//
// Prime key bytes 1-11 (type and document), no alternate key. The goods entries make a
// header of type "103" when its document has none yet, and never change one that
// exists; the header carries no totals and no item count. The fields that no job of
// this system sets belong to the store system and are listed only in the initial image.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::movimen {

inline constexpr std::size_t kLength = 466;

inline constexpr FieldDesc kMvmTipo{1, 3};        // MVM-TIPO: movement type ("103" goods entry)
inline constexpr FieldDesc kMvmDocumento{4, 8};   // MVM-DOCUMENTO: document number, digits
inline constexpr FieldDesc kMvmChave = adjacent(kMvmTipo, kMvmDocumento);  // the prime key
inline constexpr FieldDesc kMvmData{12, 8};       // MVM-DATA: document date, DDMMYYYY
inline constexpr FieldDesc kMvmTexto1{20, 3};     // MVM-TEXTO1: 3-character code
inline constexpr FieldDesc kMvmLinhas{23, 300};   // MVM-LINHAS: six text lines of 50
inline constexpr FieldDesc kMvmUsuario1{323, 10}; // MVM-USUARIO1: user who made the header
inline constexpr FieldDesc kMvmData1{333, 8};     // MVM-DATA1: date the header was made, DDMMYYYY
inline constexpr FieldDesc kMvmHora1{341, 4};     // MVM-HORA1: time it was made, HHMM
inline constexpr FieldDesc kMvmUsuario2{345, 10}; // MVM-USUARIO2: second user
inline constexpr FieldDesc kMvmData2{355, 8};     // MVM-DATA2: second date
inline constexpr FieldDesc kMvmHora2{363, 4};     // MVM-HORA2: second time

// Name, store path, attributes and initial image of the header file: blanks in the
// text fields, zeros in the digit fields.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 466.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::movimen
