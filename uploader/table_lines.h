// EXPORT-TABLES: the register lines of the code and fiscal tables.
//
// The six small code tables (TABEMAR, TABEGRU, TABECLA, TABECCU, TABERAM, TABEZON, in
// this order), then TABECFO, then TABENCM, each in prime-key order from a key of
// blanks: one outbox line per record, tagged with the file's name. Each TABENCM line
// is followed by one ESTANCM line per filled entry of its state table (state not two
// blanks), in entry order. Every field is copied as the separator edit left it, at its
// full width; nothing is written back.
//
//   TABEMAR ... TABEZON  |TAB-CODIGO|TAB-DESCRICAO|&                        39 characters
//   TABECFO  |code|compl|description|flags 52, 53, 58, 59|63-65|80-81|228-229|&    71
//   TABENCM  |code|ex|description|value 1|value 2|value 3|value 4|value 5|&       85
//   ESTANCM  |code|ex|UF|UFVAL3|UFVAL1|UFVAL2|UFVAL4|PERCRED|UFFLAG|&            56
#pragma once

#include "uploader/export_context.h"

namespace qir::uploader {

// Logs " -> TABELAS", writes the lines of the eight files and logs " -> Tabelas
// atualizadas !!!". False when the outbox could not be written (the run stops).
bool export_tables(ExportContext& ctx);

}  // namespace qir::uploader
