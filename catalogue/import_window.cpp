/*
 * Builds the 01-IMPORTAR job window. Its job runs a CatalogueImport for the run named in
 * W-CHAMADA, then closes the form, and its closed event closes the store files. The edition picks
 * the host the import asks and whether product codes are copied. Commands, console lines and
 * diagnostics go back through the window's runtime. Registration gives the runtime a factory, so
 * each opening builds a new window.
 */
#include "catalogue/import_window.h"

#include <memory>

#include "catalogue/import_job.h"
#include "common/batch_file.h"
#include "common/job_window.h"

namespace qir::catalogue {
namespace {

// Only the Tornavi edition asks tornavi_host; any other edition asks valmera_host.
std::string own_host(const Program& program) {
  return program.edition == Edition::kTornavi ? program.settings.tornavi_host : program.settings.valmera_host;
}

class ImportWindow : public JobWindow {
 public:
  // copy_product_code is true for every edition except Tornavi. Each command is padded to
  // kCommandWidth before the runtime runs it.
  explicit ImportWindow(Program& program)
      : JobWindow(program, {"QIR - Importar da Nuvem", {333, 322, 354, 79}, {"MS Sans Serif", 8.25}}),
        import_(program.paths, own_host(program), batch_wait_seconds(program.settings),
                ImportOptions{program.edition != Edition::kTornavi},
                [this](std::string_view command) { return runtime().run_command(padded(command, kCommandWidth)); },
                [this](std::string_view line) { runtime().console_line(line); },
                [this](std::string_view line) { runtime().diagnostic_line(line); }) {
    frm_bloq_.set_font({"Verdana", 8.25, true});
    cm_static1_.set_font({"Verdana", 9, true});
    cm_static1_.set_frame(&frm_bloq_);
    // These hooks let the import report that it is busy and ask whether the operator interrupted
    // it.
    import_.set_busy([this] { runtime().busy(); });
    import_.set_stopping([this] { return runtime().interrupted(); });
  }

 protected:
  // 01-PROC-IMP.
  void job() override {
    import_.run(common().w_chamada);
    // The job ends by closing the form, so call_form returns once the run is done and closed() has
    // released the store files.
    close_form();
  }
  void closed() override { import_.close_files(); }

 private:
  forms::Frame frm_bloq_{*this, "Frm_Bloq", {0, 0, 354, 79}, "", false};
  forms::Static cm_static1_{*this, "CmStatic1", {14, 24, 324, 28}, "Registro sendo acessado, Aguarde liberação !!!"};
  CatalogueImport import_;
};

}  // namespace

void register_import_window(Program& program) {
  // The factory captures `program` by reference, so `program` must outlive the registration.
  program.runtime.register_window(kImportModule, [&program] { return std::make_unique<ImportWindow>(program); });
}

}  // namespace qir::catalogue
