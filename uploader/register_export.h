// The register export window `01-GERAR`.
//
// The main window sets `W-CHAMADA` and opens it by call form; it runs the whole export
// once from its opened event and closes itself.
#pragma once

#include <string_view>

namespace qir::uploader {

inline constexpr const char* kExportModule = "01-GERAR";
// W-CHAMADA of the two runs: every product, or only the products sold at the point of sale.
inline constexpr std::string_view kChamadaGeral = "GERAL";
inline constexpr std::string_view kChamadaComVenda = "COM_VENDA";

}  // namespace qir::uploader
