#include "uploader/export_run.h"

#include "uploader/person_lines.h"
#include "uploader/product_lines.h"
#include "uploader/register_export.h"
#include "uploader/sold_marking.h"
#include "uploader/table_lines.h"

namespace qir::uploader {
namespace {

// The lines of the whole run, into the outbox opened for it. False when the outbox
// could not be written.
bool export_registers(ExportContext& ctx, bool sold_only) {
  ctx.outbox.take_date_from_clock();
  return ctx.outbox.open(&ctx.why) && export_tables(ctx) && export_products(ctx, sold_only) &&
         export_customers(ctx) && export_suppliers(ctx) && ctx.outbox.close(&ctx.why);
}

}  // namespace

void export_run(ExportContext& ctx, const Field<10>& chamada) {
  if (!ctx.files.open_all()) {
    // The run gives up without a log line or a console line; which file, and why, is a
    // diagnostic of our own.
    OpenFailures why;
    ctx.files.open_failures(why);
    for (const std::string& line : why.lines()) ctx.diagnostic(line);
    return;
  }
  ctx.log(" -> INICIO");
  const bool sold_only = chamada == kChamadaComVenda;
  if (sold_only && !mark_sold(ctx)) {
    ctx.log(kNotGenerated);
    return;
  }
  if (!export_registers(ctx, sold_only)) {
    ctx.outbox.close(&ctx.why);  // drops what was left half written
    ctx.console(ctx.why);
    ctx.log(kNotGenerated);
    return;
  }
  ctx.log(" -> QIRTXT.TXT GERADO");
}

}  // namespace qir::uploader
