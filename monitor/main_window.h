// The monitor's main window, both editions: start-up, the one-second timer that
// drives the schedule check, the status list, and the manual commands (general
// update, FORÇAR and GERAL in edition A, the progress-bar click, the exit).
//
// The window runs no job itself: it sets the common-area items that a job reads and
// opens the job's window by name. Every scheduled step goes to the status list and,
// through the log writer `99-LOG`, to the daily log.
#pragma once

#include <memory>
#include <string_view>

#include "common/field.h"
#include "common/program.h"
#include "monitor/edition.h"
#include "monitor/schedule.h"
#include "platform/forms/window.h"

namespace qir::monitor {

// The sales export that FORÇAR and GERAL open (edition A).
inline constexpr const char* kForcedSalesModule = "02-VENDAS";

class MainWindow : public forms::Window {
 public:
  MainWindow(Program& program, const MonitorEdition& edition);

  // The controls, by their designer names.
  forms::ListView lv_proc;
  forms::ProgressBar cm_progress;
  forms::Timer cm_timer;
  forms::Button bt_atualizar;
  forms::Button bt_sair;
  forms::Frame cm_frame24;
  forms::OptionButton rbt_teste;
  forms::OptionButton rbt_oficial;
  forms::Frame frm_aguarde;
  forms::Static cm_static2;
  forms::DateField ed_dtsis;
  std::unique_ptr<forms::Button> bt_forcar;   // edition A only
  std::unique_ptr<forms::Button> bt_forcar1;  // edition A only

 protected:
  void on_opened() override;
  void on_timer(forms::Timer& timer) override;
  void on_click(forms::Control& control) override;

 private:
  void start_up();            // PROC-ATUAL
  void schedule_tick();       // the tick of Cm_Timer
  void schedule_check();      // steps 4 to 8 of a tick whose bar reached 60
  void set_check_items();     // W-VERSAO, LK-USUARIO, W-DATREF, W-AMBIENTE
  void set_ambiente();
  void run_rule(const ScheduleRule& rule);
  void reset_bar();
  void general_update();      // Bt_ATUALIZAR
  void forced_sales(std::string_view chamada);  // Bt_FORCAR ("F5"), Bt_FORCAR1 ("F8")
  void log_start_line(std::string_view text);
  void log_step(std::string_view message);  // message in UTF-8
  void add_status_line(std::string_view text);

  Program& program_;
  const MonitorEdition& edition_;
  // The window's own items: zero bytes at program start.
  Field<15> w_acao_{'\0'};       // W-ACAO
  Field<120> w_msg_log_{'\0'};   // W-MSG-LOG
  Field<8> w_hora_{'\0'};        // W-HORA: the rule time of a check
  Field<8> w_hora_log_{'\0'};    // W-HORA-LOG
};

}  // namespace qir::monitor
