/*
 * Builds the one 31-byte layout that the six code tables share, differing only in name, and hands
 * each table's layout out by its Table value.
 */
#include "layouts/code_tables.h"

namespace qir::layouts::code_tables {
namespace {

constexpr ImageRange kImage[] = {
    {kTabCodigo, Fill::kText},
    {kTabDescricao, Fill::kText},
    {kTabCodcopia, Fill::kText},
};

Layout make(std::string_view name) {
  return store_layout(name, kLength, kTabCodigo, {{adjacent(kTabDescricao, kTabCodcopia)}},
                      build_image(kImage, kLength));
}

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout(Table table) {
  static const std::array<Layout, 6> tables = {
      make("TABEMAR"),
      make("TABEGRU"),
      make("TABECLA"),
      make("TABECCU"),
      make("TABERAM"),
      make("TABEZON"),
  };
  // This relies on the array following the order of the enumerators, kTabemar at 0 through
  // kTabezon at 5.
  return tables[static_cast<std::size_t>(table)];
}

}  // namespace qir::layouts::code_tables
