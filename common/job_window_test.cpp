/*
 * Tests JobWindow through a subclass that counts its job runs and its closes. Opening a window by
 * call form runs the job once per opening, either with no start timer or on a single timer tick.
 * main_procedure runs no job for an action other than the padded "ABRAR", blanks the action item
 * and leaves the window open. A one-byte switch decides whether Enter is passed on as Tab.
 */
#include "common/job_window.h"

#include <gtest/gtest.h>

#include "common/testing.h"

namespace qir {
namespace {

class Fixture : public testing::ProgramTest {};

// A job that counts its runs; it takes `job_ms` of clock time and may skip close form.
class CountingJob : public JobWindow {
 public:
  // Gives JobWindow no StartTimer; the first test shows that a window built this way runs its job
  // once each time it is opened.
  CountingJob(Program& p, bool /*opened start*/, int job_ms = 0)
      : JobWindow(p, {"QIR - Teste", {1, 2, 3, 4}}), job_ms_(job_ms) {}
  CountingJob(Program& p, StartTimer t, int job_ms = 0)
      : JobWindow(p, {"QIR - Teste", {1, 2, 3, 4}}, std::move(t)), job_ms_(job_ms) {}

  // The runtime hands back the same window object on each opening, so these counts add up across
  // openings (runs reaches 2 after the second call_form).
  int runs = 0, closes = 0;
  bool close_at_end = true;
  // A copy of the action item taken while the job runs, because the item is blank again by the
  // time call_form returns.
  std::string acao_during;
  using JobWindow::main_procedure;
  Field<15>& acao() { return w_acao; }
  Field<1>& entertab() { return w_entertab; }

 protected:
  // The wait moves the program's clock, so the timer test can check the elapsed time; close_form
  // is what makes closes count and is_open turn false.
  void job() override {
    ++runs;
    acao_during = w_acao.str();
    program().clock.wait(std::chrono::milliseconds(job_ms_));
    if (close_at_end) close_form();
  }
  void closed() override { ++closes; }

 private:
  int job_ms_;
};

TEST_F(Fixture, OpenedStartRunsTheJobOncePerOpeningAndBlanksTheActionItem) {
  runtime.register_window("99-LOG", [&] { return std::make_unique<CountingJob>(program, false); });
  // Declared outside the loop so that the checks after it see the window from the last opening.
  auto* w = static_cast<CountingJob*>(nullptr);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(runtime.call_form("99-LOG"), 0);
    w = static_cast<CountingJob*>(runtime.window("99-LOG"));
    EXPECT_EQ(w->runs, i);
    EXPECT_EQ(w->closes, i);
  }
  EXPECT_EQ(w->acao_during, "ABRAR          ");
  EXPECT_EQ(w->acao().str(), std::string(15, ' '));
  EXPECT_FALSE(runtime.is_open("99-LOG"));
}

TEST_F(Fixture, TimerStartRunsOnceOnTheSingleTickEvenWhenTheJobOutlastsTheInterval) {
  runtime.register_window("03-ENVIAR", [&] {
    return std::make_unique<CountingJob>(program, JobWindow::StartTimer{"Cm_TIMER", {5, 5, 10, 10}}, 5000);
  });
  const auto start = clock.millis();
  EXPECT_EQ(runtime.call_form("03-ENVIAR"), 0);
  auto* w = static_cast<CountingJob*>(runtime.window("03-ENVIAR"));
  // Only one run, even though the job lasts far longer than the timer's interval; the timer is
  // found switched off afterwards.
  EXPECT_EQ(w->runs, 1);
  EXPECT_EQ(clock.millis() - start, 5001);  // the 1 ms interval, then the job's time
  auto* timer = dynamic_cast<forms::Timer*>(w->control("Cm_TIMER"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->enabled());
  EXPECT_EQ(runtime.call_form("03-ENVIAR"), 0);  // a new opening: the timer is on again
  EXPECT_EQ(w->runs, 2);
  EXPECT_EQ(w->closes, 2);
}

TEST_F(Fixture, MainProcedureWithoutAbrarRunsNoJobAndLeavesTheWindowOpen) {
  runtime.register_window("W", [&] {
    auto w = std::make_unique<CountingJob>(program, JobWindow::StartTimer{"Cm_Timer", {}});
    return w;
  });
  ASSERT_TRUE(runtime.open_form("W"));
  auto* w = static_cast<CountingJob*>(runtime.window("W"));
  // All zero bytes, "ABRAR" with an extra letter, and another action: none equals the padded
  // "ABRAR", so each is blanked and no job runs.
  for (std::string_view held : {std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 15),
                                std::string_view("ABRARX         "), std::string_view("EXPORTA        ")}) {
    w->acao().set(held);
    w->main_procedure();
    EXPECT_EQ(w->runs, 0);
    EXPECT_EQ(w->acao().str(), std::string(15, ' '));
    EXPECT_TRUE(runtime.is_open("W"));
  }
}

TEST_F(Fixture, EnterBecomesTabOnlyWhileTheSwitchHoldsE) {
  runtime.register_window("W", [&] { return std::make_unique<CountingJob>(program, JobWindow::StartTimer{"T", {}}); });
  auto* w = static_cast<CountingJob*>(nullptr);
  ASSERT_TRUE(runtime.open_form("W"));
  w = static_cast<CountingJob*>(runtime.window("W"));
  EXPECT_EQ(w->entertab(), "E");
  // 13 (Enter) comes back as 9 (Tab) while the switch holds "E"; any other key, such as 65, passes
  // through unchanged.
  EXPECT_EQ(runtime.key("W", 13), 9);
  EXPECT_EQ(runtime.key("W", 65), 65);
  w->entertab() = "N";
  EXPECT_EQ(runtime.key("W", 13), 13);
  // A switch of zero bytes also leaves Enter as it is.
  w->entertab().fill('\0');
  EXPECT_EQ(runtime.key("W", 13), 13);
}

TEST_F(Fixture, OwnItemsStartAsZeroBytes) {
  // Built directly, without the runtime opening it, so both items still hold zero bytes rather
  // than blanks.
  CountingJob w(program, false);
  EXPECT_EQ(w.acao().str(), std::string(15, '\0'));
  EXPECT_EQ(w.entertab().str(), std::string(1, '\0'));
}

}  // namespace
}  // namespace qir
