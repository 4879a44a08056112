/*
 * Gives six code tables one shared record shape: the same length, attributes and initial image,
 * built from the three text ranges. Only the name and path differ. layout returns a table's entry
 * from one static array.
 */
#include "common/code_tables.h"

namespace qir::code_tables {
namespace {

constexpr ImageRange kImage[] = {
    {kTabCodigo, Fill::kText},
    {kTabDescricao, Fill::kText},
    {kTabCodcopia, Fill::kText},
};

Layout make(std::string_view name, std::string_view path) {
  return Layout{name, path,
                records::Attributes{kLength, {1, 3, false}, {{4, 28, false}}},
                build_image(kImage, kLength)};
}

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout(Table table) {
  // Built once, on the first call, and kept for the program's life.
  static const std::array<Layout, 6> layouts = {
      make("TABEMAR", "\\VornelInformatica\\QIR\\Arquivos\\TABEMAR.VNL"),
      make("TABEGRU", "\\VornelInformatica\\QIR\\Arquivos\\TABEGRU.VNL"),
      make("TABECLA", "\\VornelInformatica\\QIR\\Arquivos\\TABECLA.VNL"),
      make("TABECCU", "\\VornelInformatica\\QIR\\Arquivos\\TABECCU.VNL"),
      make("TABERAM", "\\VornelInformatica\\QIR\\Arquivos\\TABERAM.VNL"),
      make("TABEZON", "\\VornelInformatica\\QIR\\Arquivos\\TABEZON.VNL"),
  };
  // The Table value is the array index, so its enumerators follow the array's order, from TABEMAR
  // to TABEZON.
  return layouts[static_cast<std::size_t>(table)];
}

}  // namespace qir::code_tables
