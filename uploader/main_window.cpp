/*
 * Builds the uploader's main window and routes its events. Opening runs a one-time start-up that
 * logs a banner, stores "000265" in l_codiemp and fills the status list. Each click is matched to
 * one action by the address of the control clicked. The two export buttons write the run kind into
 * the shared common area before calling the export window, which reads it when its job runs;
 * ENVIAR and SAIR write nothing. w_acao_ is set only by on_opened and cleared at the end of
 * start_up, so only the opening path prepares the status list.
 */
#include "uploader/main_window.h"

#include <memory>
#include <string>

#include "common/log_line.h"
#include "common/places.h"
#include "common/status_list.h"
#include "uploader/register_export.h"

namespace qir::uploader {
namespace {

constexpr std::string_view kAbrar = "ABRAR";  // with 10 blanks: the whole 15 characters
constexpr int kBarMaximum = 60;
// The value a click on the progress bar sets. Nothing else moves the bar, which the tests see at
// zero after start-up.
constexpr int kBarClicked = 55;
constexpr int kWaitLeft = 8, kWaitTop = 239;  // where the start-up moves the wait panel

}  // namespace

MainWindow::MainWindow(Program& program)
    : forms::Window({"Qir Nuvem Subir (25.01a)", {366, 253, 534, 305}}),
      lv_proc(*this, "Lv_Proc", {8, 7, 518, 218}, "Status", 500),
      cm_progress(*this, "Cm_Progress", {8, 224, 518, 11}, kBarMaximum, 1),
      bt_atualizar(*this, "Bt_ATUALIZAR", {8, 240, 98, 53}, "GERAR"),
      bt_atualizar2(*this, "Bt_ATUALIZAR2", {140, 240, 132, 53}, "GERAR PROD \nCOM VENDA"),
      bt_atualizar1(*this, "Bt_ATUALIZAR1", {306, 240, 97, 53}, "ENVIAR"),
      bt_sair(*this, "Bt_Sair", {437, 240, 89, 53}, "SAIR"),
      frm_aguarde(*this, "Frm_Aguarde", {-35, 271, 519, 289}, "", false),
      // The text's place inside the panel, which is never shown, as in the monitors' panel.
      cm_static2(*this, "CmStatic2", {198, 130, 121, 26}, "Aguarde !!!"),
      program_(program) {
  // Attaching the text to the wait panel means the text is shown only with the panel, which
  // start_up moves but never shows.
  cm_static2.set_frame(&frm_aguarde);
  for (forms::Button* b : {&bt_atualizar, &bt_atualizar2, &bt_atualizar1, &bt_sair}) b->set_font({"Verdana", 8.25, true});
  lv_proc.set_font({"Verdana", 9, true});
}

void MainWindow::on_opened() {
  w_acao_ = kAbrar;
  start_up();
}

void MainWindow::start_up() {
  // The log folder is made first, as the monitors do, so that the first log line finds it.
  runtime().create_folder(places::kLogFolder);
  frm_aguarde.set_left(kWaitLeft);
  frm_aguarde.set_top(kWaitTop);
  log_line(program_, std::string(210, '*'));
  log_line(program_, "PROGRAMA INICIADO");
  log_line(program_, std::string(210, '*'));
  program_.common.l_codiemp = "000265";
  // True only when on_opened set w_acao_ just before this call. The clear below makes any later
  // call skip the status list.
  if (w_acao_ == kAbrar) {
    prepare_status_list(lv_proc);
    add_status_line(lv_proc, "Sistema inicializado ...");
  }
  w_acao_ = "";
}

void MainWindow::on_click(forms::Control& control) {
  if (&control == &bt_atualizar) {
    export_registers(kChamadaGeral);
  } else if (&control == &bt_atualizar2) {
    export_registers(kChamadaComVenda);
  } else if (&control == &bt_atualizar1) {
    // ENVIAR leaves W-CHAMADA as the last export set it, so the upload job sees that value, e.g.
    // COM_VENDA after GERAR PROD.
    runtime().call_form(kUploadModule);
  } else if (&control == &bt_sair) {
    close_form();
  } else if (&control == &cm_progress) {
    cm_progress.set_value(kBarClicked);
  }
}

void MainWindow::export_registers(std::string_view chamada) {
  // Must come before call_form, because the export window reads w_chamada when its job runs inside
  // that call.
  program_.common.w_chamada = chamada;
  runtime().call_form(kExportModule);
}

void register_main_window(Program& program) {
  // The factory captures program by reference, so program must outlive every window the runtime
  // creates from it.
  program.runtime.register_window(kMainModule, [&program] { return std::make_unique<MainWindow>(program); });
}

}  // namespace qir::uploader
