// EXPORT-RUN: one run of the register export.
//
//   1. Open the thirteen store files; if any fails, the run ends at once: nothing
//      logged, nothing on the console, no outbox file, no flag changed; a diagnostic
//      (standard error) names each file that did not open, and why.
//   2. Log " -> INICIO".
//   3. In the "COM_VENDA" run, the sold-flag marking (sold_marking.h).
//   4. The outbox date from the clock, once for every file of the run; open the first
//      outbox file.
//   5. The tables, the products, the customers and the suppliers (table_lines.h,
//      product_lines.h, person_lines.h), every 500 lines a new outbox file.
//   6. Close the outbox file; log " -> QIRTXT.TXT GERADO".
//
// A run whose outbox cannot be written (or whose marking fails) stops there: a console
// line gives the reason, the log line " -> QIRTXT.TXT NAO GERADO !!!" takes the place
// of the last one, no file is left half written in the outbox, and the registers wait
// for the next run. A store file whose walk fails is named on the console, and the run
// goes on with the next one.
#pragma once

#include "common/field.h"
#include "uploader/export_context.h"

namespace qir::uploader {

// The log line of a run that wrote no complete outbox.
inline constexpr std::string_view kNotGenerated = " -> QIRTXT.TXT NAO GERADO !!!";

// Runs the export asked for by `chamada` (W-CHAMADA): "COM_VENDA" and a blank marks the
// sold products and exports only those; any other value exports every product. The
// store files stay open for the window's closed event.
void export_run(ExportContext& ctx, const Field<10>& chamada);

}  // namespace qir::uploader
