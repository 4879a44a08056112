// The register export window `01-GERAR`.
//
// The main window sets `W-CHAMADA` and opens it by call form; it runs the whole export
// (export_run.h) once from its opened event and closes itself; its closed event closes
// the store files. While a read waits for a record that another program holds, its
// lock panel `Frm_Bloq` is shown. Its timer `CmTimer1`, enabled at design, asks for a
// run that the window never does ("EXPORTA"), and it has no key event.
#pragma once

#include <memory>
#include <string_view>

#include "common/job_window.h"
#include "uploader/export_files.h"

namespace qir::uploader {

inline constexpr const char* kExportModule = "01-GERAR";
// W-CHAMADA of the two runs: every product, or only the products sold at the point of sale.
inline constexpr std::string_view kChamadaGeral = "GERAL";
inline constexpr std::string_view kChamadaComVenda = "COM_VENDA";

class RegisterExportWindow : public JobWindow {
 public:
  explicit RegisterExportWindow(Program& program);

  forms::Frame frm_bloq;     // the lock panel
  forms::Static cm_static1;  // its text
  forms::Timer cm_timer1;

 protected:
  void job() override;     // 01-PROC-GERAR's ABRAR section: EXPORT-RUN
  void closed() override;  // the thirteen store files closed
  void on_timer(forms::Timer& timer) override;
  void on_key(std::uint16_t&, std::uint16_t&) override {}

 private:
  ExportFiles files_;
};

// Registers the window `01-GERAR` for `program`.
void register_export_window(Program& program);

}  // namespace qir::uploader
