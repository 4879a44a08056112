/*
 * Builds the single batch line of the catalogue download. It is wget, the quoted URL with the
 * query chosen by the run and the first three characters of the company code, and the output
 * document, padded to 300. It also checks that a host's longest line fits and that a company code
 * is three letters or digits.
 */
#include "catalogue/batch_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "common/places.h"

namespace qir::catalogue {
namespace {

// Made once and shared by both functions, so the fit check measures the same tail that batch_line
// writes.
const std::string kOutput = fmt::format(" --output-document={} --no-cache", places::kCatalogueReply);

}  // namespace

std::string batch_line(const Field<10>& chamada, std::string_view host, std::string_view company_code) {
  std::string_view query;
  if (chamada == "GERAL") query = "?TIPO=GERAL&CODIEMP=";
  else if (chamada == "PRODUTOS") query = "?TIPO=PRODUTOS&CODIEMP=";
  else return std::string(kBatchLineLength, ' ');
  const std::string line =
      fmt::format("{} \"http://{}/GET_SITE.php{}{}\"{}", places::kWget, host, query, company_code.substr(0, 3), kOutput);
  return padded(line, kBatchLineLength);
}

bool batch_line_fits(std::string_view host) {
  // The longest line is that of "PRODUTOS".
  const std::string line = fmt::format("{} \"http://{}/GET_SITE.php?TIPO=PRODUTOS&CODIEMP=XXX\"{}", places::kWget, host, kOutput);
  return line.size() <= kBatchLineLength;
}

bool valid_company_code(std::string_view code) {
  return code.size() == 3 &&
         std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace qir::catalogue
