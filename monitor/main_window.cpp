/*
 * Drives the monitor's main window from a one-second timer. Each tick steps a progress bar that
 * tops out at 60, and the tick that fills it runs a schedule check. A check shows the wait panel,
 * reads the clock into W-HORA, sets the common-area items the jobs read, and runs the steps of
 * every matching rule. It then sets the bar from the current second, so the next check comes near
 * the start of a minute. Log steps put "HH:MM - message" into LK-TEXTO-LOG, add it to the status
 * list and open the log writer. Buttons run a general update or a forced sales export, each with
 * the timer stopped.
 */
#include "monitor/main_window.h"

#include <string>

#include "common/log_line.h"
#include "common/places.h"
#include "common/status_list.h"
#include "common/text.h"

namespace qir::monitor {
namespace {

constexpr std::string_view kAbrar = "ABRAR";
constexpr int kBarMaximum = 60;

}  // namespace

// The bar runs to kBarMaximum in steps of 1. The timer ticks every 1000 ms but starts disabled,
// and only start_up turns it on.
MainWindow::MainWindow(Program& program, const MonitorEdition& edition)
    : forms::Window({edition.caption, {430, 219, 534, 355}}),
      lv_proc(*this, "Lv_Proc", edition.list, "Status", 500),
      cm_progress(*this, "Cm_Progress", {8, 225, 518, 11}, kBarMaximum, 1),
      cm_timer(*this, "Cm_Timer", edition.timer, 1000, false),
      bt_atualizar(*this, "Bt_ATUALIZAR", {8, 250, 162, 40}, "ATUALIZAR"),
      bt_sair(*this, "Bt_Sair", {364, 250, 162, 40}, "SAIR"),
      cm_frame24(*this, "CmFrame24", {8, 302, 518, 40}, " ENTRADAS/TRANSFERÊNCIAS", true),
      rbt_teste(*this, "Rbt_TESTE", {242, 11, 125, 15}, "AMBIENTE TESTE", &cm_frame24, false),
      rbt_oficial(*this, "Rbt_OFICIAL", {389, 11, 71, 15}, "OFICIAL", &cm_frame24, true),
      frm_aguarde(*this, "Frm_Aguarde", edition.wait_panel, "", false),
      cm_static2(*this, "CmStatic2", edition.wait_text, "Aguarde !!!"),
      ed_dtsis(*this, "Ed_DTSIS", {17, 95, 70, 16}, "dd/MM/yyyy", "ddMMyyyy"),
      program_(program),
      edition_(edition) {
  cm_static2.set_frame(&frm_aguarde);
  // Only editions with forced sales create these two buttons. Elsewhere the pointers stay null,
  // and on_click checks that before comparing addresses.
  if (edition.forced_sales) {
    bt_forcar = std::make_unique<forms::Button>(*this, "Bt_FORCAR", forms::Geometry{102, 82, 65, 41},
                                                 "FORÇAR\nCTRL F5", "Ctrl+F5");
    bt_forcar1 = std::make_unique<forms::Button>(*this, "Bt_FORCAR1", forms::Geometry{182, 82, 65, 41},
                                                  "GERAL\nCTRL F8", "Ctrl+F8");
  }
}

void MainWindow::on_opened() {
  // start_up prepares the list and starts the timer only while W-ACAO holds ABRAR, so it must be
  // set before the call.
  w_acao_ = kAbrar;
  start_up();
}

void MainWindow::start_up() {
  runtime().create_folder(places::kLogFolder);
  frm_aguarde.set_left(edition_.wait_left);
  frm_aguarde.set_top(edition_.wait_top);
  log_start_line(std::string(210, '*'));
  log_start_line("PROGRAMA INICIADO");
  log_start_line(std::string(210, '*'));
  program_.common.l_codiemp = edition_.codiemp;
  if (w_acao_ == kAbrar) {
    prepare_status_list(lv_proc);
    add_status_line("Sistema inicializado ...");
    cm_timer.set_enabled(true);
  }
  // W-ACAO is cleared here, so start_up without a preceding on_opened writes the banner but leaves
  // the timer off.
  w_acao_ = "";
}

void MainWindow::log_start_line(std::string_view text) { log_line(program_, text); }

void MainWindow::add_status_line(std::string_view text) { qir::add_status_line(lv_proc, text); }

void MainWindow::on_timer(forms::Timer& timer) {
  // Ticks from any other timer are ignored.
  if (&timer == &cm_timer) schedule_tick();
}

void MainWindow::schedule_tick() {
  // The timer is off while the tick runs, because a check opens jobs that can take minutes of
  // clock time. Ticks missed meanwhile are not replayed, so rule minutes that pass during a long
  // job never run.
  cm_timer.set_enabled(false);
  cm_progress.step_it();
  // From an empty bar, the 60th tick reaches 60. schedule_check then puts the bar back to 1, 15,
  // 30 or 45.
  if (cm_progress.value() == kBarMaximum) schedule_check();
  // This runs on every tick, so the panel shown by a check is hidden as soon as the check returns.
  frm_aguarde.set_visible(false);
  cm_timer.set_enabled(true);
}

void MainWindow::schedule_check() {
  cm_progress.set_value(1);
  frm_aguarde.set_visible(true);
  std::string time;
  // W-HORA keeps its previous value when the clock cannot be read.
  if (program_.clock.read_time(time)) w_hora_ = time;
  set_check_items();
  // Every rule is tested against the same W-HORA in table order, so one check can run several
  // rules. For example, 08:00 in edition A matches products by minute 00 and general by 0800.
  for (const ScheduleRule& rule : schedule_rules(edition_.edition))
    if (rule.matches(w_hora_.view())) run_rule(rule);
  reset_bar();
}

void MainWindow::set_check_items() {
  CommonArea& c = program_.common;
  c.w_versao = "QIR 7.20";
  put_padded(c.lk(CommonArea::kLkUsuario), "MONITOR");
  c.w_datref = ed_dtsis.read(program_.clock);
  set_ambiente();
}

void MainWindow::set_ambiente() {
  // Any state of the test option other than kSelected counts as OFICIAL.
  program_.common.w_ambiente = rbt_teste.value() == forms::OptionButton::kSelected ? "TESTE" : "OFICIAL";
}

void MainWindow::run_rule(const ScheduleRule& rule) {
  for (const ScheduleStep& step : rule.steps) {
    // The program stops: no further step is announced, logged or opened.
    if (runtime().interrupted()) return;
    switch (step.kind) {
      case ScheduleStep::kLog:
        log_step(step.arg);
        break;
      case ScheduleStep::kChamada:
        program_.common.w_chamada = step.arg;
        break;
      case ScheduleStep::kSalesChamada:
        // The minute comes from W-HORA, the time of the check, not from the later time of this
        // step. 10:10 gives VENDASG; 10:30 or 10:50 gives VENDAS.
        program_.common.w_chamada = kTimeMinute.in(w_hora_.view()) == "10" ? "VENDASG" : "VENDAS";
        break;
      case ScheduleStep::kOpen:
        runtime().call_form(step.arg);
        break;
    }
  }
}

void MainWindow::log_step(std::string_view message) {
  // The UTF-8 message is converted to code page 1252 before it is stored.
  w_msg_log_ = cp1252(message);
  auto text = program_.common.lk(CommonArea::kLkTextoLog);
  put_padded(text, "");
  std::string time;
  // The step time is read anew into W-HORA-LOG, so a step after a long job shows the later minute.
  // A 3-minute sales export started at 10:10 logs its ">>> Fim" at 10:13.
  if (program_.clock.read_time(time)) w_hora_log_ = time;
  const std::string_view h = w_hora_log_.view();
  // Builds "HH:MM - " from characters 1-2 and 3-4 of HHMMSScc.
  std::string line = std::string(kTimeHour.in(h)) + ":" + std::string(kTimeMinute.in(h)) + " - ";
  line += w_msg_log_.view();
  put_padded(text, line);
  // The status list gets the whole padded area, and then the log writer is opened to write it.
  add_status_line({text.data(), text.size()});
  runtime().call_form(kLogModule);
}

void MainWindow::reset_bar() {
  std::string time;
  if (program_.clock.read_time(time)) w_hora_log_ = time;
  const std::string_view second = kTimeSecond.in(w_hora_log_.view());
  // Two-digit strings compare like numbers, and the last test that holds wins. Second 46 gives 45,
  // 31 gives 30, 16 gives 15, and 15 or below leaves the 1 set by schedule_check. The next check
  // then comes 60 minus that value ticks later, for example 15 ticks after second 46.
  if (second > "15") cm_progress.set_value(15);
  if (second > "30") cm_progress.set_value(30);
  if (second > "45") cm_progress.set_value(45);
}

void MainWindow::on_click(forms::Control& control) {
  if (&control == &bt_atualizar) {
    general_update();
  } else if (bt_forcar && &control == bt_forcar.get()) {
    forced_sales("F5");
  } else if (bt_forcar1 && &control == bt_forcar1.get()) {
    forced_sales("F8");
  } else if (&control == &cm_progress) {
    // With the bar at 55, the check comes five ticks later.
    cm_progress.set_value(55);
  } else if (&control == &bt_sair) {
    close_form();
  } else if (&control == &rbt_teste || &control == &rbt_oficial) {
    // set_ambiente reads this choice only at the next check or general update.
    static_cast<forms::OptionButton&>(control).select();
  }
}

void MainWindow::general_update() {
  // The timer stays off while the modules run, so no check starts in between. Unlike a check, no
  // wait panel is shown and neither W-VERSAO nor a log line is written.
  cm_timer.set_enabled(false);
  add_status_line(cp1252("Atualização Geral comandada manualmente ..."));
  set_ambiente();
  program_.common.w_datref = ed_dtsis.read(program_.clock);
  program_.common.w_chamada = "GERAL";
  // Each module in the edition's list sees W-CHAMADA set to GERAL.
  for (const std::string& module : edition_.general_update) runtime().call_form(module);
  cm_timer.set_enabled(true);
}

void MainWindow::forced_sales(std::string_view chamada) {
  cm_timer.set_enabled(false);
  // The sales export gets "F5" or "F8" in W-CHAMADA, and nothing goes to the status list or the
  // log.
  program_.common.w_chamada = chamada;
  runtime().call_form(kForcedSalesModule);
  cm_timer.set_enabled(true);
}

}  // namespace qir::monitor
