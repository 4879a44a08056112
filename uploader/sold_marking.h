// MARK-SOLD: the sold-flag marking of the run for the products sold at the point of
// sale. Every product's sold flag becomes "S" when its code occurs in a sale item of
// AUTOITE (whatever the sale's date, state or cancellation) and "N" otherwise.
//
// The marking is done so that no product ever shows a flag that this run does not give
// it: the sold codes are gathered from AUTOITE first; the first pass ("ZERANDO
// PRODUTOS") walks every product in code order and sets "N" on those that are not
// sold; the second ("VERIFICANDO VENDAS") reads each sold product by its code and sets
// "S". A product is rewritten only right after its own locked read (a "99" is waited
// out), and only when its flag changes; every other read is released. So a run that
// is cut short, by a kill or a failed write, leaves each product with the flag it had
// or the one the run gives it: none loses its "S" on the way.
#pragma once

#include "uploader/export_context.h"

namespace qir::uploader {

// Logs " -> ZERANDO PRODUTOS", and " -> VERIFICANDO VENDAS" between the passes unless
// the product file is empty. False, with a console line, when a read or rewrite failed
// or the flags could not be committed: the run must stop before its export.
bool mark_sold(ExportContext& ctx);

}  // namespace qir::uploader
