// EXPORT-CUSTOMERS and EXPORT-SUPPLIERS: the customer and supplier lines.
//
// Each file in code order from its first record: one CLIENTE line per customer (38
// fields and the date, 841 characters from the tag to the "&") and one FORNECE line per
// supplier (28 fields and the date, 699 characters). Every field is copied as the
// separator edit left it, except two that are built:
//   - the joined text: the four 50-character text lines with one blank between each
//     two (203 characters);
//   - the date: stored as DDMMYYYY, sent as YYYY-MM-DD right after the last flag,
//     without a "|" between them, and without a check (zeros go out as 0000-00-00).
#pragma once

#include <string>
#include <string_view>

#include "uploader/export_context.h"

namespace qir::uploader {

// Logs " -> CLIENTES" and writes the customer lines. False when the outbox could not be written.
bool export_customers(ExportContext& ctx);
// Logs " -> FORNECEDORES" and writes the supplier lines. False when the outbox could not be written.
bool export_suppliers(ExportContext& ctx);

// The date DDMMYYYY as YYYY-MM-DD, character for character.
std::string iso_date(std::string_view ddmmyyyy);

}  // namespace qir::uploader
