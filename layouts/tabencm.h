// The NCM table TABENCM: 1031-byte records, one per NCM code and extension.
//
// Prime key bytes 1-10, NCM-CODIGO and NCM-EX; no alternate key. Bytes 46-885 hold a
// table of 30 per-state entries of 28 bytes; an entry whose state (NCM-UF) is blank is
// free. Digits with decimals keep the point implied.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::tabencm {

inline constexpr std::size_t kLength = 1031;

inline constexpr FieldDesc kNcmCodigo{1, 8};       // NCM code, digits; first part of the prime key
inline constexpr FieldDesc kNcmEx{9, 2};           // extension; second part of the prime key
inline constexpr FieldDesc kNcmChave = adjacent(kNcmCodigo, kNcmEx);  // the prime key
inline constexpr FieldDesc kNcmDescricao{11, 35};
inline constexpr FieldDesc kNcmValor1{886, 4};     // 2 decimals
inline constexpr FieldDesc kNcmValor2{890, 4};     // 2 decimals
inline constexpr FieldDesc kNcmValor3{894, 4};     // 2 decimals
inline constexpr FieldDesc kNcmValor4{898, 4};     // 2 decimals
inline constexpr FieldDesc kNcmValor5{902, 7};

// The state table: 30 entries of 28 bytes from byte 46; fields of one entry.
inline constexpr RepeatedGroup kNcmEstados{46, 30, 28};
inline constexpr FieldDesc kNcmUf{1, 2};           // state of the entry; blank = free
inline constexpr FieldDesc kNcmUfval1{3, 5};       // 3 + 2 decimals
inline constexpr FieldDesc kNcmUfflag{8, 1};
inline constexpr FieldDesc kNcmUfval2{9, 5};       // 3 + 2 decimals
inline constexpr FieldDesc kNcmUfval3{14, 3};      // 2 + 1 decimal
inline constexpr FieldDesc kNcmUfval4{17, 6};      // 3 + 3 decimals
inline constexpr FieldDesc kNcmPercred{23, 6};     // 3 + 3 decimals: tax-base reduction in percent

// The number (1 to 30) of the first entry of `record` whose state is `uf` (both
// characters, exactly), or 0 when no entry holds it. `uf` of two blanks finds the
// first free entry.
std::size_t find_state(std::string_view record, std::string_view uf);

// The tax-base reduction (NCM-PERCRED, six digits read with three decimals) of the
// first entry of state `uf` in `record`, or an empty view when no entry holds it.
std::string_view state_percred(std::string_view record, std::string_view uf);

// Name, store path, attributes and initial image (every state entry free) of the table.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 1031.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::tabencm
