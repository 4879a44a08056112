/*
 * Checks the forms runtime with gtest, mostly in virtual time: the fixture builds a Runtime over a
 * ManualClock, a scratch-folder Paths and a front end that records what it is shown. Small windows
 * log their events into a shared vector, and the tests compare that vector's order to show
 * nesting, deferred closes, timer ticks and the behaviour under a stop. A few tests use the real
 * clock or their own Runtime, with a front end that acts as the operator inside the loop's turns.
 * The rest cover the services (command hook, message boxes, folders) and some controls: file and
 * drive lists, date fields, the status list and the progress bar.
 */
#include "platform/forms/runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clock.h"
#include "platform/forms/testing.h"
#include "platform/paths.h"
#include "platform/testing.h"

namespace qir::forms {
namespace {

namespace fs = std::filesystem;

// Members start in declaration order: `runtime` holds references to clock, paths and front, so
// those are declared before it and outlive it.
struct Fixture : ::testing::Test {
  platform::ManualClock clock{2026, 3, 2, 8, 0, 0};
  platform::testing::ScratchFolder scratch;
  // Paths places Windows paths under `root`; drive C is the folder root/C, as the create_folder
  // checks show.
  fs::path root = scratch / "root";
  platform::Paths paths{root};
  testing::RecordingFrontEnd front;
  Runtime runtime{clock, paths, front};
  std::vector<std::string> events;

  // The drive C folder must exist before a test maps paths into it.
  void SetUp() override { fs::create_directories(root / "C"); }
};

// A window that logs its events; its job (in the opened event) may call another window.
class Probe : public Window {
 public:
  // `inner` names a module to call from the opened event; with close_at_open false, the window
  // stays open until Bt is clicked.
  Probe(std::vector<std::string>& events, std::string inner = {}, bool close_at_open = true)
      : Window({"Probe", {1, 2, 3, 4}}), events_(events), inner_(std::move(inner)), close_at_open_(close_at_open) {}

  int openings = 0;                 // an own item: lives for the program run
  // The timer is disabled, so an open Probe has nothing pending; on a manual clock, a nested Probe
  // left open ends in the loop's "nothing ever" case.
  Timer timer{*this, "Tm", {}, 1000, false};
  // The opened event sets the bar to 7, so reading 0 at the next opening shows that the bar was
  // restored to its design value.
  ProgressBar bar{*this, "Bar", {}, 60, 1};
  Button button{*this, "Bt", {}, "OK", "Ctrl+F5"};
  OptionButton a{*this, "A", {}, "A", nullptr, false};
  OptionButton b{*this, "B", {}, "B", nullptr, true};

 protected:
  void on_opened() override {
    ++openings;
    // The bar's value is logged before it is changed, which shows its state at opening.
    events_.push_back(module() + " opened " + std::to_string(bar.value()));
    bar.set_value(7);
    if (!inner_.empty()) {
      // The nested call returns only once the inner window has closed.
      runtime().call_form(inner_);
      events_.push_back(module() + " back");
    }
    // The close takes effect after this event returns, which is why "end of opened" is logged
    // before "closed".
    if (close_at_open_) close_form();
    events_.push_back(module() + " end of opened");
  }
  void on_closed() override { events_.push_back(module() + " closed"); }
  void on_click(Control& c) override {
    events_.push_back(module() + " click " + c.name());
    if (c.name() == "Bt") close_form();
  }

 private:
  std::vector<std::string>& events_;
  std::string inner_;
  bool close_at_open_;
};

TEST_F(Fixture, CallFormNestsAndReturnsWhenTheWindowHasClosed) {
  runtime.register_window("OUTER", [&] { return std::make_unique<Probe>(events, "INNER"); });
  runtime.register_window("INNER", [&] { return std::make_unique<Probe>(events); });
  EXPECT_EQ(runtime.call_form("OUTER"), 0);
  // INNER closes at the end of its own opened event, before OUTER's call form returns and logs
  // "back".
  EXPECT_EQ(events, (std::vector<std::string>{"OUTER opened 0", "INNER opened 0", "INNER end of opened",
                                              "INNER closed", "OUTER back", "OUTER end of opened",
                                              "OUTER closed"}));
  EXPECT_FALSE(runtime.is_open("OUTER"));
}

// A front end that notes the windows it is shown and the loop's turns, and may act
// as the operator in them.
struct WatchingFrontEnd : testing::RecordingFrontEnd {
  explicit WatchingFrontEnd(std::vector<std::string>& events) : events(events) {}
  void window_opened(Window& w) override { events.push_back("shown " + w.module()); }
  void window_closed(Window& w) override { events.push_back("gone " + w.module()); }
  // Counts each turn of the loop; the operator's action, if any, runs here.
  void poll() override {
    ++polls;
    if (on_turn) on_turn();
  }
  // Only the real clock's waits reach `idle`; a manual clock jumps without calling it.
  void idle(platform::Clock& clock, std::chrono::milliseconds ms) override {
    if (on_turn) on_turn();
    testing::RecordingFrontEnd::idle(clock, ms);
  }

  std::vector<std::string>& events;
  std::function<void()> on_turn;  // the operator, at each turn of the loop
  int polls = 0;
};

TEST_F(Fixture, TheFrontEndSeesEachWindowOpenBeforeItsOpenedEventAndCloseBeforeItsClosedEvent) {
  WatchingFrontEnd watching(events);
  Runtime rt(clock, paths, watching);
  rt.register_window("OUTER", [&] { return std::make_unique<Probe>(events, "INNER"); });
  rt.register_window("INNER", [&] { return std::make_unique<Probe>(events); });
  EXPECT_EQ(rt.call_form("OUTER"), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"shown OUTER", "OUTER opened 0", "shown INNER", "INNER opened 0",
                                              "INNER end of opened", "gone INNER", "INNER closed", "OUTER back",
                                              "OUTER end of opened", "gone OUTER", "OUTER closed"}));
}

TEST_F(Fixture, EveryControlComesBackToItsDesignPlaceAndVisibilityAtEachOpening) {
  runtime.register_window("W", [&] { return std::make_unique<Probe>(events, "", false); });
  ASSERT_TRUE(runtime.open_form("W"));
  auto* w = static_cast<Probe*>(runtime.window("W"));
  w->button.set_visible(false);
  w->button.set_left(-40);
  w->bar.set_top(99);
  // Bt's click closes the window, so it can be opened again.
  ASSERT_TRUE(runtime.click("W", "Bt"));  // closes
  // The same object opens again, with its moved and hidden controls back at their design state.
  ASSERT_TRUE(runtime.open_form("W"));
  EXPECT_TRUE(w->button.visible());
  EXPECT_EQ(w->button.left(), w->button.geometry().left);
  EXPECT_EQ(w->bar.top(), w->bar.geometry().top);
  EXPECT_EQ(w->button.caption(), "OK");

  struct Hidden : Window {
    // This window is never registered: restore_design is called on the panel directly.
    Hidden() : Window({"H", {}}) { date.hide_at_design(); }
    Frame panel{*this, "Frm", {5, 6, 7, 8}, "", false};
    DateField date{*this, "Dt", {}, "dd/MM/yyyy", "ddMMyyyy"};
    Static text{*this, "Tx", {1, 1, 2, 2}, "Aguarde !!!"};
  } h;
  h.text.set_frame(&h.panel);
  h.panel.set_visible(true);
  // The frame was built with false and shows hidden again after its restore, although it was made
  // visible.
  h.panel.restore_design();
  EXPECT_FALSE(h.panel.visible());
  EXPECT_FALSE(h.date.visible());
  EXPECT_EQ(h.text.frame(), &h.panel);
  // Option buttons built with a null frame stay outside any frame.
  EXPECT_EQ(w->a.frame(), nullptr);  // option buttons of the window itself
}

// A window whose timer the operator can switch off with a button.
class Switchable : public Window {
 public:
  Switchable() : Window({"S", {}}) {}
  // The timer is enabled at design, so it is armed 1000 ms after the opening.
  Timer timer{*this, "Tm", {}, 1000, true};
  Button off{*this, "Off", {}, "OFF"};
  int ticks = 0;

 protected:
  void on_timer(Timer&) override { ++ticks; }
  void on_click(Control& c) override {
    if (&c == &off) timer.set_enabled(false);
  }
};

TEST_F(Fixture, AClickWhileTheLoopWaitsForATimerIsHandledAndTheLoopLooksAgainAtWhatIsDue) {
  platform::RealClock real;
  WatchingFrontEnd watching(events);
  // On the real clock the run takes about 1.5 s of real time, waited in slices of at most 100 ms.
  Runtime rt(real, paths, watching);
  rt.register_window("S", [] { return std::make_unique<Switchable>(); });
  ASSERT_TRUE(rt.open_form("S"));
  bool clicked = false;
  watching.on_turn = [&] {
    // The first poll already clicks, so step returns idle before any wait; the timer is disabled
    // and is never due again.
    if (!clicked) clicked = rt.click("S", "Off");
  };
  rt.run_for(1500);  // the timer was due after 1000 ms, but the click switched it off first
  EXPECT_TRUE(clicked);
  EXPECT_EQ(static_cast<Switchable*>(rt.window("S"))->ticks, 0);
}

TEST_F(Fixture, InVirtualTimeTheOperatorActsInTheLoopsTurns) {
  WatchingFrontEnd watching(events);
  Runtime rt(clock, paths, watching);
  rt.register_window("S", [] { return std::make_unique<Switchable>(); });
  ASSERT_TRUE(rt.open_form("S"));
  auto* s = static_cast<Switchable*>(rt.window("S"));
  bool clicked = false;
  watching.on_turn = [&] {
    // The click is made only in the turn after the third tick.
    if (s->ticks == 3 && !clicked) clicked = rt.click("S", "Off");
  };
  // Ticks come at 1000, 2000 and 3000; the fourth turn's poll clicks and the step returns idle;
  // then no timer is left, and the loop waits up to 10000.
  rt.run_for(10'000);
  EXPECT_EQ(s->ticks, 3);
  // Three ticking turns, plus the turn in which the click is made.
  EXPECT_GE(watching.polls, 4);
}

TEST_F(Fixture, OneObjectPerRunWithItemsKeptAndControlsBackToDesign) {
  runtime.register_window("W", [&] { return std::make_unique<Probe>(events); });
  runtime.call_form("W");
  auto* w = static_cast<Probe*>(runtime.window("W"));
  // Selecting `a` clears `b`, which was selected at design.
  w->a.select();
  runtime.call_form("W");
  // The second call form uses the same window object.
  EXPECT_EQ(runtime.window("W"), w);
  EXPECT_EQ(w->openings, 2);
  EXPECT_EQ(events[0], "W opened 0");
  // Entries 0 to 2 belong to the first opening (opened, end of opened, closed), so index 3 is the
  // second opening.
  EXPECT_EQ(events[3], "W opened 0");  // the bar was 7 when it closed
  EXPECT_EQ(w->b.value(), OptionButton::kSelected);
  EXPECT_EQ(w->a.value(), 0);
}

TEST_F(Fixture, CallFormOfAMissingOrOpenWindowReturnsAtOnce) {
  // The first console line: no such window.
  EXPECT_EQ(runtime.call_form("NONE"), -1);
  runtime.register_window("W", [&] { return std::make_unique<Probe>(events, "", false); });
  ASSERT_TRUE(runtime.open_form("W"));
  // The second console line: the window is already open.
  EXPECT_EQ(runtime.call_form("W"), -1);
  EXPECT_EQ(front.console_lines.size(), 2u);
}

TEST_F(Fixture, CallFormWithTwoArgumentsFindsTheLibraryWindowWithoutRegardToTheModuleFilesCase) {
  runtime.register_library_window("NFE-EMITIR", "AUXNFE.DLL", [&] { events.push_back("emitir"); });
  runtime.register_library_window("NFE-DANFE", "AUXNFE.DLL", [&] { events.push_back("danfe"); });
  runtime.register_library_window("AUXMAIL", "AUXMAIL.Dll", [&] { events.push_back("mail"); });
  // 8182 blanks, which the call trims from either argument.
  const std::string blanks(8192 - 10, ' ');
  struct Case {
    std::string window, file;
    int result;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"NFE-EMITIR" + blanks, "AUXNFE.DLL", 0, {"emitir"}},
      {"NFE-DANFE", "auxnfe.dll" + blanks, 0, {"danfe"}},
      {"AUXMAIL", "AUXMAIL.DLL", 0, {"mail"}},
      {"AUXMAIL", "AUXNFE.DLL", -1, {}},      // a known window of another library
      {"nfe-emitir", "AUXNFE.DLL", -1, {}},  // window names are matched as written
      {"AUXSMS", "AUXSMS.Dll", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.substr(0, 12) + " " + c.file.substr(0, 12));
    events.clear();
    front.console_lines.clear();
    // A call either runs exactly its handler and returns 0, or runs nothing and returns -1.
    EXPECT_EQ(runtime.call_form(c.window, c.file), c.result);
    EXPECT_EQ(events, c.events);
    if (c.result == 0) {
      EXPECT_TRUE(front.console_lines.empty());
    } else {
      ASSERT_EQ(front.console_lines.size(), 1u);
      // The console line names the trimmed window and module file.
      EXPECT_EQ(front.console_lines[0], "Janela " + std::string(trim_right(c.window)) + " de " +
                                            std::string(trim_right(c.file)) + " inexistente");
    }
  }
}

TEST_F(Fixture, ALibraryWindowRunsAfterAFlushPointInsideTheCallersEventAndALaterRegistrationReplacesIt) {
  runtime.register_library_window("AUXSMS", "AUXSMS.Dll", [&] { events.push_back("old sms"); });
  // After upper-casing, the module file is the same, so this pair replaces the first handler.
  runtime.register_library_window("AUXSMS", "auxsms.dll", [&] {
    // The handler sees the caller still inside its event, since the library window runs within it.
    events.push_back(std::string("sms while caller in event: ") + (runtime.window("Outer")->in_event() ? "yes" : "no"));
  });
  class Caller : public Window {
   public:
    Caller(std::vector<std::string>& events) : Window({"Caller", {1, 2, 3, 4}}), events_(events) {}
   protected:
    void on_opened() override {
      events_.push_back("before");
      // The library window runs to its end inside the call, which then returns 0.
      events_.push_back("result " + std::to_string(runtime().call_form("AUXSMS", "AUXSMS.Dll")));
      close_form();
    }
   private:
    std::vector<std::string>& events_;
  };
  runtime.register_window("Outer", [&] { return std::make_unique<Caller>(events); });
  // The flush hook's entries show where the flush point falls, relative to the caller's events.
  runtime.set_flush_point([&] { events.push_back("flush point"); });
  EXPECT_EQ(runtime.call_form("Outer"), 0);
  ASSERT_GE(events.size(), 4u);
  events.resize(4);  // the loop's own flush points follow
  EXPECT_EQ(events, (std::vector<std::string>{"before", "flush point", "sms while caller in event: yes", "result 0"}));
}

TEST_F(Fixture, ClicksShortcutsAndOptionButtons) {
  runtime.register_window("W", [&] { return std::make_unique<Probe>(events, "", false); });
  ASSERT_TRUE(runtime.open_form("W"));
  auto* w = static_cast<Probe*>(runtime.window("W"));
  // Selecting `a` clears `b`, which was selected at design.
  w->a.select();
  EXPECT_EQ(w->a.value(), -1);
  EXPECT_EQ(w->b.value(), 0);
  EXPECT_FALSE(runtime.click("W", "Nope"));
  // No button has this shortcut.
  EXPECT_FALSE(runtime.shortcut("W", "Ctrl+F8"));
  EXPECT_TRUE(runtime.shortcut("W", "Ctrl+F5"));  // clicks Bt, which closes the window
  EXPECT_FALSE(runtime.is_open("W"));
  EXPECT_EQ(events.back(), "W closed");
  // A closed window refuses clicks.
  EXPECT_FALSE(runtime.click("W", "Bt"));
}

// A window whose timer ticks every second; each tick may take clock time.
class Ticker : public Window {
 public:
  Ticker(platform::ManualClock& clock, int job_ms) : Window({"T", {}}), clock_(clock), job_ms_(job_ms) {}
  Timer timer{*this, "Cm_Timer", {}, 1000, true};
  std::vector<std::int64_t> ticks;

 protected:
  void on_timer(Timer& t) override {
    // Disabling and then re-enabling inside the tick makes the next interval count from the end of
    // the job.
    t.set_enabled(false);
    ticks.push_back(clock_.millis());
    // The job's time moves the manual clock on, which delays the next tick.
    clock_.advance(std::chrono::milliseconds(job_ms_));
    t.set_enabled(true);
  }

 private:
  platform::ManualClock& clock_;
  int job_ms_;
};

TEST_F(Fixture, TimersTickOnTheClockAndAJobTakesTheTimeItAdvances) {
  runtime.register_window("T", [&] { return std::make_unique<Ticker>(clock, 250); });
  const std::int64_t start = clock.millis();
  ASSERT_TRUE(runtime.open_form("T"));
  int flushes = 0;
  runtime.set_flush_point([&] { ++flushes; });
  runtime.run_for(5000);
  auto& ticks = static_cast<Ticker*>(runtime.window("T"))->ticks;
  // Each tick takes 250 ms, so every next tick falls 1000 ms after the previous job ended.
  ASSERT_EQ(ticks.size(), 4u);  // at 1000, 2250, 3500, 4750
  EXPECT_EQ(ticks[0] - start, 1000);
  EXPECT_EQ(ticks[1] - start, 2250);
  EXPECT_EQ(ticks[3] - start, 4750);
  // After the last job the clock reads 5000, and the next due time, 6000, is past the limit, so
  // the loop ends at 5000.
  EXPECT_EQ(clock.millis() - start, 5000);
  // Each step passes one flush point, and there are at least four turns.
  EXPECT_GE(flushes, 4);
}

TEST_F(Fixture, TheStopTimeClosesTheStartWindow) {
  runtime.register_window("T", [&] { return std::make_unique<Ticker>(clock, 0); });
  const std::int64_t start = clock.millis();
  // The stop time falls between two ticks.
  runtime.stop_at(start + 10'500);
  EXPECT_EQ(runtime.call_form("T"), 0);
  // Ticks come at 1000, 2000, up to 10000; the next, at 11000, is past the stop time, so the loop
  // waits to 10500, the stop is requested, and the start window closes.
  EXPECT_EQ(static_cast<Ticker*>(runtime.window("T"))->ticks.size(), 10u);
  EXPECT_EQ(clock.millis() - start, 10'500);
  EXPECT_FALSE(runtime.is_open("T"));
}

// A job window started by the tick of its 1 ms timer; a stop signal may come while
// it is open (`interrupt_at_open`) or while its job runs (`interrupt_in_job`).
class TimerJob : public Window {
 public:
  TimerJob(std::vector<std::string>& events, bool interrupt_at_open, bool interrupt_in_job)
      : Window({"TimerJob", {}}), events_(events), at_open_(interrupt_at_open), in_job_(interrupt_in_job) {}
  // A 1 ms timer: the job runs at the first tick after the window opens.
  Timer timer{*this, "Tm", {}, 1, true};

 protected:
  void on_opened() override {
    events_.push_back(module() + " opened");
    // An interrupt in the opened event makes the nested loop break at its first turn, so the
    // window closes with no tick.
    if (at_open_) runtime().interrupt();
  }
  void on_timer(Timer& t) override {
    t.set_enabled(false);
    events_.push_back(module() + " job");
    if (in_job_) runtime().interrupt();
    // The close takes effect when this tick's event returns, which ends the nested call form.
    close_form();
  }
  void on_closed() override { events_.push_back(module() + " closed"); }

 private:
  std::vector<std::string>& events_;
  bool at_open_, in_job_;
};

// A start window whose first tick opens JOB1, then JOB2, as a schedule check does.
class Checker : public Window {
 public:
  explicit Checker(std::vector<std::string>& events) : Window({"Checker", {}}), events_(events) {}
  Timer timer{*this, "Cm_Timer", {}, 1000, true};

 protected:
  void on_timer(Timer& t) override {
    t.set_enabled(false);
    for (const char* job : {"JOB1", "JOB2"})
      events_.push_back(std::string("check opened ") + job + ": " + std::to_string(runtime().call_form(job)));
    t.set_enabled(true);
  }

 private:
  std::vector<std::string>& events_;
};

TEST_F(Fixture, AfterAnInterruptNoWindowOpensAndAJobThatHasNotBegunClosesWithoutIt) {
  struct Case {
    const char* what;
    bool at_open, in_job;
    std::vector<std::string> events;
  } cases[] = {
      {"while the job runs", false, true,
       {"JOB1 opened", "JOB1 job", "JOB1 closed", "check opened JOB1: 0", "check opened JOB2: -1"}},
      {"before the job's tick", true, false,
       {"JOB1 opened", "JOB1 closed", "check opened JOB1: 0", "check opened JOB2: -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    platform::testing::ScratchFolder own;
    platform::Paths own_paths{own.path()};
    testing::RecordingFrontEnd own_front;
    // Each case has its own runtime, so the interrupt of one case does not carry into the next;
    // the fixture's clock is shared.
    Runtime r{clock, own_paths, own_front};
    r.register_window("CHECK", [&] { return std::make_unique<Checker>(seen); });
    for (const char* job : {"JOB1", "JOB2"})
      r.register_window(job, [&] { return std::make_unique<TimerJob>(seen, c.at_open, c.in_job); });
    // Once the Checker's tick returns, the start window's loop sees the interrupt and breaks.
    EXPECT_EQ(r.call_form("CHECK"), 0);  // the start window's loop ends too
    EXPECT_EQ(seen, c.events);
    EXPECT_FALSE(r.is_open("CHECK"));
    EXPECT_TRUE(r.stop_requested());
    EXPECT_TRUE(own_front.console_lines.empty());  // a refusal of the stop is no fault to tell
  }
}

// A window that keeps a record of work done (the log writer) opens after an interrupt,
// its whole event runs, and it closes; another window does not open.
class RecordKeeper : public Window {
 public:
  explicit RecordKeeper(std::vector<std::string>& events) : Window({"RecordKeeper", {}}), events_(events) {}
  // This window may still open after an interrupt.
  bool opens_in_a_stop() const override { return true; }

 protected:
  void on_opened() override {
    events_.push_back(module() + " written");
    close_form();
  }

 private:
  std::vector<std::string>& events_;
};

TEST_F(Fixture, AfterAnInterruptTheWindowThatKeepsTheRecordOfWorkDoneStillOpens) {
  std::vector<std::string> seen;
  runtime.register_window("LOG", [&] { return std::make_unique<RecordKeeper>(seen); });
  runtime.register_window("JOB", [&] { return std::make_unique<TimerJob>(seen, false, false); });
  runtime.interrupt();
  // The refusal is silent and returns -1.
  EXPECT_EQ(runtime.call_form("JOB"), -1);
  EXPECT_EQ(runtime.call_form("LOG"), 0);
  // The closed window opens again during the stop.
  EXPECT_EQ(runtime.call_form("LOG"), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"LOG written", "LOG written"}));
  EXPECT_FALSE(runtime.is_open("LOG"));
}

TEST_F(Fixture, AWindowThatCanNeverCloseDoesNotHangItsCaller) {
  runtime.register_window("OUTER", [&] { return std::make_unique<Probe>(events, "STUCK"); });
  // STUCK has no enabled timer and never closes itself, so on the manual clock its nested loop
  // finds nothing ever due, writes one console line and closes it.
  runtime.register_window("STUCK", [&] { return std::make_unique<Probe>(events, "", false); });
  EXPECT_EQ(runtime.call_form("OUTER"), 0);
  EXPECT_EQ(events.back(), "OUTER closed");
  ASSERT_EQ(front.console_lines.size(), 1u);
}

TEST_F(Fixture, ServicesGoThroughTheFrontEndAndTheCommandHook) {
  std::vector<std::string> order;
  runtime.set_flush_point([&] { order.push_back("flush"); });
  // The default hook writes a console line and returns 1.
  EXPECT_NE(runtime.run_command("CMD.EXE /C X.BAT"), 0);  // no runner installed
  runtime.set_command_hook([&](std::string_view line) {
    order.push_back(std::string(line));
    return 3;
  });
  // The command line reaches the hook as given, trailing blanks included.
  EXPECT_EQ(runtime.run_command("CMD.EXE /C Y.BAT   "), 3);
  runtime.message_box("Aguardando !!!   ");
  runtime.console_line("linha");
  // The flush points come first: one from the first run_command, one before the hook's line, and
  // one before the message box.
  EXPECT_EQ(order, (std::vector<std::string>{"flush", "flush", "CMD.EXE /C Y.BAT   ", "flush"}));
  runtime.message_box("Arquivo PRODUTO Inexistente !!!", MessageStyle::kStop);
  runtime.message_box("Preencha !!!", MessageStyle::kExclamation);
  // The recorded texts lack the trailing blanks they were passed with.
  EXPECT_EQ(front.message_boxes,
            (std::vector<std::string>{"Aguardando !!!", "Arquivo PRODUTO Inexistente !!!", "Preencha !!!"}));
  EXPECT_EQ(front.message_box_styles, (std::vector<int>{0, 16, 48}));
  // The first line comes from the default hook.
  ASSERT_EQ(front.console_lines.size(), 2u);
  EXPECT_EQ(front.console_lines[1], "linha");

  EXPECT_TRUE(runtime.create_folder("C:\\VornelInformatica\\Logs"));
  EXPECT_TRUE(runtime.create_folder("C:\\VORNELINFORMATICA\\LOGS"));  // exists: no error
  EXPECT_TRUE(fs::is_directory(root / "C" / "VornelInformatica" / "Logs"));
  // A path that climbs out of the drive is refused.
  EXPECT_FALSE(runtime.create_folder("C:\\..\\..\\out"));
}

class Lister : public Window {
 public:
  Lister() : Window({"L", {}}) {}
  FileList files{*this, "Fl", {}, "\\VornelInformatica\\Sincronizar", "*.TXT"};
  ListView list{*this, "Lv", {}, "Status", 500};
  DateField dmy{*this, "D1", {}, "dd/MM/yyyy", "ddMMyyyy"};
  DateField ymd{*this, "D2", {}, "dd/MM/yyyy", "yyyyMMdd"};
};

TEST_F(Fixture, FileListIsTakenAtOpeningWithoutRegardToCase) {
  const fs::path out = root / "C" / "VornelInformatica" / "Sincronizar";
  // A folder whose name matches the pattern.
  fs::create_directories(out / "sub.txt");
  for (const char* name : {"b.txt", "A.TXT", "c.Txt", "d.txt.bak", "e.csv"}) std::ofstream(out / name) << "x";
  runtime.register_window("L", [] { return std::make_unique<Lister>(); });
  ASSERT_TRUE(runtime.open_form("L"));
  auto* w = static_cast<Lister*>(runtime.window("L"));
  // The list was taken at opening, so removing the file later changes neither the count nor the
  // positions.
  fs::remove(out / "b.txt");  // positions stay fixed while the job deletes files
  // The folder, the .bak file and the .csv file are left out.
  ASSERT_EQ(w->files.count(), 3);
  EXPECT_EQ(w->files.item(1), "A.TXT");
  EXPECT_EQ(w->files.item(2), "b.txt");
  EXPECT_EQ(w->files.item(3), "c.Txt");
  // Positions count from 1, and a position past the count gives an empty text.
  EXPECT_EQ(w->files.item(4), "");
}

// Links are listed whatever they lead to, so that the job that takes the list sees
// them and can say what it does with them; folders and pipes are not files.
TEST_F(Fixture, FileListHoldsFilesAndLinksOfAnyKind) {
  const fs::path out = root / "C" / "VornelInformatica" / "Sincronizar";
  fs::create_directories(out / "folder.txt");
  std::ofstream(root / "C" / "store.vnl") << "x";
  std::ofstream(out / "a.txt") << "x";
  fs::create_symlink(root / "C" / "store.vnl", out / "b.txt");
  fs::create_symlink(root / "C" / "none", out / "c.txt");
  fs::create_symlink(out / "folder.txt", out / "d.txt");
  fs::create_hard_link(root / "C" / "store.vnl", out / "e.txt");
  // A named pipe, which the list must leave out.
  ASSERT_EQ(::mkfifo((out / "f.txt").c_str(), 0600), 0);
  runtime.register_window("L", [] { return std::make_unique<Lister>(); });
  ASSERT_TRUE(runtime.open_form("L"));
  auto* w = static_cast<Lister*>(runtime.window("L"));
  std::vector<std::string> listed;
  for (int i = 1; i <= w->files.count(); ++i) listed.push_back(w->files.item(i));
  // The folder and the pipe are left out; a link to nothing and a link to a folder are listed, as
  // is the hard link.
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}

TEST_F(Fixture, DriveListReportsTheCurrentDriveWhenTheWindowOpens) {
  class Drives : public Window {
   public:
    Drives() : Window({"Drives", {}}) {}
    DriveList drive{*this, "Cm_Drive", {57, 89, 50, 30}};
  };
  // Paths whose current drive is E.
  platform::Paths on_e{root, 'E'};
  Runtime other{clock, on_e, front};
  other.register_window("D", [] { return std::make_unique<Drives>(); });
  ASSERT_TRUE(other.open_form("D"));
  EXPECT_EQ(static_cast<Drives*>(other.window("D"))->drive.drive(), "E:");
  runtime.register_window("D", [] { return std::make_unique<Drives>(); });
  ASSERT_TRUE(runtime.open_form("D"));
  EXPECT_EQ(static_cast<Drives*>(runtime.window("D"))->drive.drive(), "C:");
}

// A pause for another program takes real time on a manual clock too, and moves the
// clock on by as much; it is a flush point.
TEST_F(Fixture, PauseWaitsForRealAndMovesTheManualClockOn) {
  int flushes = 0;
  runtime.set_flush_point([&] { ++flushes; });
  const auto virtual_before = clock.millis();
  const auto real_before = std::chrono::steady_clock::now();
  // On a manual clock as well, the pause takes real time.
  runtime.pause(std::chrono::milliseconds(30));
  EXPECT_GE(std::chrono::steady_clock::now() - real_before, std::chrono::milliseconds(30));
  // The manual clock moves on by exactly the pause.
  EXPECT_EQ(clock.millis() - virtual_before, 30);
  EXPECT_EQ(flushes, 1);
}

TEST(MatchesPattern, Table) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {{"x.txt", "*.TXT", true},  {"X.TXT", "*.txt", true},   {"x.txt.bak", "*.TXT", false},
               {".txt", "*.TXT", true},   {"ab", "a?", true},         {"a", "a?", false},
               {"abcabd", "*abd", true},  {"anything", "*", true},    {"", "*", true},
               {"a.b.txt", "*.*", true},  {"ab", "a*b*", true},       {"txt", "*.TXT", false}};
  // The patterns ignore case and must match the whole name: `*` may match nothing and `?` matches
  // exactly one character, so "a" fails "a?" and "txt" fails "*.TXT".
  for (const auto& c : cases) EXPECT_EQ(matches_pattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(Fixture, DateFieldGivesTodayInItsDataFormatAndStatusLinesReachTheFrontEnd) {
  runtime.register_window("L", [] { return std::make_unique<Lister>(); });
  ASSERT_TRUE(runtime.open_form("L"));
  auto* w = static_cast<Lister*>(runtime.window("L"));
  // The clock's day is given in each field's data format, not in its display format.
  EXPECT_EQ(w->dmy.read(clock), "02032026");
  EXPECT_EQ(w->ymd.read(clock), "20260302");
  // The next clock read fails.
  clock.fail_reads(1);
  EXPECT_EQ(w->dmy.read(clock), "02032026");  // the last date it gave

  // Lines are numbered from 1.
  const int i = w->list.add_line(1, 1);
  EXPECT_EQ(i, 1);
  // The front end gets the line without its trailing blanks.
  w->list.set_text(i, "Sistema inicializado ...   ");
  w->list.scroll_into_view(i);
  w->list.refresh();
  // A refresh with no change sends nothing more to the front end.
  w->list.refresh();  // nothing new
  EXPECT_EQ(front.status_lines, std::vector<std::string>{"Sistema inicializado ..."});
  w->list.clear();
  EXPECT_TRUE(w->list.lines().empty());
}

TEST(ProgressBar, StepsAndStartsOverPastTheMaximum) {
  struct W : Window {
    W() : Window({"P", {}}) {}
    ProgressBar bar{*this, "Cm_Progress", {}, 60, 1};
  } w;
  w.bar.set_value(59);
  w.bar.step_it();
  // Stepping may reach the maximum itself.
  EXPECT_EQ(w.bar.value(), 60);
  w.bar.step_it();
  // One more step past the maximum starts the bar over at 1.
  EXPECT_EQ(w.bar.value(), 1);
}

}  // namespace
}  // namespace qir::forms
