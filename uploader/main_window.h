// The uploader's main window `QirNuvemSubir`: the operator's console of the cloud
// export uploader.
//
// After its start-up (three log lines, the company number, one status line) the window
// waits for the operator; it has no timer and keeps no schedule. GERAR opens the
// register export `01-GERAR` for every product, GERAR PROD / COM VENDA opens it for the
// products that occur in the point-of-sale items, ENVIAR opens the upload job
// `02-ENVIAR`, SAIR ends the program. The buttons test nothing and write neither status
// nor log lines: each sets `W-CHAMADA` (or nothing) and calls its job's window.
#pragma once

#include "common/field.h"
#include "common/program.h"
#include "platform/forms/window.h"

namespace qir::uploader {

inline constexpr const char* kMainModule = "QirNuvemSubir";
inline constexpr const char* kUploadModule = "02-ENVIAR";  // the upload job that ENVIAR opens

class MainWindow : public forms::Window {
 public:
  explicit MainWindow(Program& program);

  // The controls, by their designer names.
  forms::ListView lv_proc;
  forms::ProgressBar cm_progress;
  forms::Button bt_atualizar;   // GERAR
  forms::Button bt_atualizar2;  // GERAR PROD / COM VENDA
  forms::Button bt_atualizar1;  // ENVIAR
  forms::Button bt_sair;        // SAIR
  forms::Frame frm_aguarde;     // the wait panel: moved at start-up, never shown
  forms::Static cm_static2;

 protected:
  void on_opened() override;
  void on_click(forms::Control& control) override;

 private:
  void start_up();  // PROC-ATUAL
  void export_registers(std::string_view chamada);

  Program& program_;
  Field<15> w_acao_{'\0'};  // W-ACAO: the window's own item, zero bytes at program start
};

// Registers the main window `QirNuvemSubir` for `program`.
void register_main_window(Program& program);

}  // namespace qir::uploader
