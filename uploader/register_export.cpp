#include "uploader/register_export.h"

#include "uploader/export_run.h"

namespace qir::uploader {

RegisterExportWindow::RegisterExportWindow(Program& program)
    // 6195 x 2040 twips at 6570, 4470: 15 twips a pixel.
    : JobWindow(program, {"Atualiza cadastros no site", {438, 298, 413, 136}}),
      frm_bloq(*this, "Frm_Bloq", {29, 29, 354, 79}, "", false),
      cm_static1(*this, "CmStatic1", {14, 24, 324, 28}, "Registro sendo acessado, Aguarde liberação !!!"),
      cm_timer1(*this, "CmTimer1", {}, 1, true),
      files_(program.paths) {
  cm_static1.set_frame(&frm_bloq);  // its text, seen only with the panel
  cm_static1.set_font({"Verdana", 9, true});
}

void RegisterExportWindow::job() {
  ExportContext ctx{program(), files_, program().outbox(), frm_bloq, {}, {}};
  export_run(ctx, common().w_chamada);
  close_form();
}

void RegisterExportWindow::closed() { files_.close_all(); }

// A tick asks for "EXPORTA", which the main procedure does not answer: it neither
// starts a run nor changes the one under way.
void RegisterExportWindow::on_timer(forms::Timer& timer) {
  if (&timer != &cm_timer1) return;
  cm_timer1.set_enabled(false);
  w_acao = "EXPORTA";
  main_procedure();
}

void register_export_window(Program& program) {
  program.runtime.register_window(kExportModule, [&program] { return std::make_unique<RegisterExportWindow>(program); });
}

}  // namespace qir::uploader
