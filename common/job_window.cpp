/*
 * Puts the job-window start rules into code. The window can start from the opened event or from
 * its timer tick. In both cases W-ACAO is set to ABRAR and the main procedure runs the job.
 */
#include "common/job_window.h"

namespace qir {
namespace {
constexpr std::string_view kAbrar = "ABRAR";  // with 10 blanks: the whole 15 characters
}

JobWindow::JobWindow(Program& program, forms::WindowLayout layout)
    : forms::Window(std::move(layout)), program_(program) {}

JobWindow::JobWindow(Program& program, forms::WindowLayout layout, StartTimer timer)
    : forms::Window(std::move(layout)), program_(program) {
  start_timer_ = std::make_unique<forms::Timer>(*this, std::move(timer.name), timer.geometry, 1, true);
}

void JobWindow::on_opened() {
  w_entertab = "E";
  // A window with a start timer waits for the tick, so opening alone does not run the job.
  if (start_timer_) return;
  w_acao = kAbrar;
  main_procedure();
}

void JobWindow::on_timer(forms::Timer& timer) {
  // Ticks from any other timer are ignored.
  if (&timer != start_timer_.get()) return;
  // The timer is switched off before the job runs, so it cannot tick a second time while the job
  // is running.
  timer.set_enabled(false);
  w_acao = kAbrar;
  main_procedure();
}

void JobWindow::main_procedure() {
  if (w_acao == kAbrar) job();
  w_acao = "";
}

void JobWindow::on_key(std::uint16_t& key, std::uint16_t&) {
  if (key == kEnter && w_entertab == "E") key = kTab;
}

void JobWindow::on_closed() { closed(); }

}  // namespace qir
