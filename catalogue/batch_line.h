// The batch line of the catalogue download (Vornel_SITE.bat).
//
// \VornelInformatica\Qir\WGET, a blank, the whole URL with its query between double
// quotes, and the output document C:\VornelInformatica\Temp\ARQRES.TXT, in a field of
// 300 characters. The company code enters the command line, so only a code of three
// letters or digits may be used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/field.h"

namespace qir::catalogue {

inline constexpr std::size_t kBatchLineLength = 300;

// The one line of Vornel_SITE.bat (300 characters) for `chamada` ("GERAL" or
// "PRODUTOS", compared over all ten characters), the client's host and the company
// code; 300 blanks for any other W-CHAMADA.
std::string batch_line(const Field<10>& chamada, std::string_view host, std::string_view company_code);

// True when the line for `host` fits the batch line's 300 characters whole: a longer
// host would cut the output document off the command.
bool batch_line_fits(std::string_view host);

// True for a company code that may enter a command line: exactly three letters or digits.
bool valid_company_code(std::string_view code);

}  // namespace qir::catalogue
