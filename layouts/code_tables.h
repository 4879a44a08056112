// The six small code tables: TABEMAR, TABEGRU, TABECLA, TABECCU, TABERAM, TABEZON.
//
// One layout, 31-byte records that pair a 3-character code with a 25-character
// description. Prime key: the code (bytes 1-3). Alternate key 1, no duplicates: the
// description followed by a copy of the code (bytes 4-31), so the table is ordered by
// description and then by code, and two codes may share a description.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "common/field.h"
#include "layouts/layout.h"
#include "layouts/record_image.h"

namespace qir::layouts::code_tables {

inline constexpr std::size_t kLength = 31;

inline constexpr FieldDesc kTabCodigo{1, 3};      // TAB-CODIGO: the code; prime key
inline constexpr FieldDesc kTabDescricao{4, 25};  // TAB-DESCRICAO: the description
inline constexpr FieldDesc kTabCodcopia{29, 3};   // TAB-CODCOPIA: a copy of the code

enum class Table { kTabemar, kTabegru, kTabecla, kTabeccu, kTaberam, kTabezon };

inline constexpr std::array<Table, 6> kTables = {Table::kTabemar, Table::kTabegru, Table::kTabecla,
                                                 Table::kTabeccu, Table::kTaberam, Table::kTabezon};

// The layout of one of the six tables (name, store path, attributes, initial image:
// 31 blanks).
const Layout& layout(Table table);

// The ranges of the initial image, from byte 1 to byte 31.
std::span<const ImageRange> image_ranges();

}  // namespace qir::layouts::code_tables
