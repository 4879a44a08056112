// Our stand-in for the e-invoice library AUXNFE (module file AUXNFE.DLL): its windows
// NFE-EMITIR, which issues the invoice whose header key stands in LK-CHAVE-NFE, and
// NFE-DANFE, which prints its document.
//
// Which authority NFE-EMITIR asks is the setting `einvoice`:
//   "off"   (the default) nothing is asked: the header stays as it is, not authorised,
//           and a console line says so;
//   "fake"  a test authority, only while W-AMBIENTE holds exactly "TESTE" and five
//           blanks (any other environment is handled as "off", with a console line): it
//           reads the header with a lock, gives it a 44-digit access key and a
//           17-character protocol made from its own fields (the same header always gets
//           the same pair), rewrites only those two fields and lets the record go. The
//           invoice numbers in `einvoice-fake-refuse` it leaves unauthorised.
// NFE-DANFE writes the invoice's document as plain text, "<number>-<series>.txt", into
// the folder `danfe-spool` (made when missing; never outside the root).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace qir::outside {

// The access key of the header record `header`: state "35", year and month of its
// date, 14 digits of the counterpart (the customer code), model "55", series, number,
// issue type "1", an 8-digit code from the key's fields and the modulo-11 check digit.
std::string fake_access_key(std::string_view header);
// The protocol of `header`: "1", state "35", the year of its date, the number and the
// series (17 digits).
std::string fake_protocol(std::string_view header);
// The check digit of a 43-digit key (modulo 11, weights 2 to 9 from the right).
char key_check_digit(std::string_view digits43);

// NFE-EMITIR.
void issue_invoice(Program& program);

// NFE-DANFE.
void print_document(Program& program);
// The document of the invoice `header` with its `items` (NOTAITE records), as
// Windows-1252 text with CR LF line ends.
std::string document_text(std::string_view header, const std::vector<std::string>& items);

}  // namespace qir::outside
