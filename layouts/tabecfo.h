// The CFOP table TABECFO (fiscal operation codes): 349-byte records.
//
// Prime key bytes 1-6, CFO-CODIGO and CFO-COMPL; no alternate key. No signed field
// and no field with decimals. Bytes 84-227 hold a table of 8 entries of 18 digits that
// only the store system uses.
#pragma once

#include <cstddef>
#include <span>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::tabecfo {

inline constexpr std::size_t kLength = 349;

inline constexpr FieldDesc kCfoCodigo{1, 4};       // CFOP code, digits; first part of the prime key
inline constexpr FieldDesc kCfoCompl{5, 2};        // complement; second part of the prime key
inline constexpr FieldDesc kCfoChave = adjacent(kCfoCodigo, kCfoCompl);  // the prime key
inline constexpr FieldDesc kCfoDescricao{7, 35};
inline constexpr FieldDesc kCfoFlag1{52, 1};
inline constexpr FieldDesc kCfoFlag2{53, 1};
inline constexpr FieldDesc kCfoFlag3{58, 1};
inline constexpr FieldDesc kCfoFlag4{59, 1};
inline constexpr FieldDesc kCfoValor1{63, 3};      // digits
inline constexpr FieldDesc kCfoValor2{80, 2};      // digits
inline constexpr FieldDesc kCfoTabela{84, 144};    // 8 entries of 18 digits (store system's)
inline constexpr FieldDesc kCfoValor3{228, 2};     // digits
inline constexpr FieldDesc kCfoFlag5{233, 1};

// Name, store path, attributes and initial image of the CFOP table.
const Layout& layout();

// The ranges of the initial image, from byte 1 to byte 349.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::tabecfo
