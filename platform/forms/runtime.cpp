/*
 * Runs the windows' events on one thread. A window is made once per module from its registered
 * factory and kept for the runtime's life. Opening resets its controls to their design state and
 * arms its enabled timers, and a loop then delivers the earliest due tick among open windows,
 * waiting for it on the clock. `deliver` counts how deep a window is in its events, so a close
 * asked for inside one takes effect only when the outermost event returns. Each click or key
 * raises `operator_events_`, which ends a pending wait early so the loop looks again at what is
 * due.
 */
#include "platform/forms/runtime.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::forms {
namespace {

constexpr std::int64_t kRealSlice = 100;  // ms: how often a real-time wait looks for a stop

}  // namespace

Runtime::Runtime(platform::Clock& clock, const platform::Paths& paths, FrontEnd& front_end)
    : clock_(clock), manual_(dynamic_cast<platform::ManualClock*>(&clock)), paths_(paths), front_end_(front_end) {
  // Without an installed runner, a command line only yields a console line and exit code 1, so a
  // caller sees a failure.
  command_hook_ = [this](std::string_view line) {
    console_line(fmt::format("Sem executor de comandos: {}", line));
    return 1;
  };
}

Runtime::~Runtime() = default;

void Runtime::register_window(std::string module, Factory factory) {
  // `create` looks for an existing window first, so a replacement made after the module's first
  // creation is never used.
  factories_[std::move(module)] = std::move(factory);
}

bool Runtime::has_window(std::string_view module) const { return factories_.find(module) != factories_.end(); }

Window* Runtime::window(std::string_view module) {
  auto it = windows_.find(module);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool Runtime::is_open(std::string_view module) const {
  auto it = windows_.find(module);
  return it != windows_.end() && it->second->open_;
}

Window* Runtime::create(std::string_view module) {
  // There is one object per module: a later call returns the same object, so its own fields keep
  // their values between openings.
  if (Window* w = window(module)) return w;
  auto f = factories_.find(module);
  if (f == factories_.end()) return nullptr;
  // `module_` and `runtime_` are set only after the factory returns the object.
  std::unique_ptr<Window> w = f->second();
  w->module_ = std::string(module);
  w->runtime_ = this;
  Window* raw = w.get();
  windows_.emplace(std::string(module), std::move(w));
  return raw;
}

template <typename Fn>
void Runtime::deliver(Window& w, Fn&& event) {
  ++w.event_depth_;
  event();
  --w.event_depth_;
  // The close waits until the depth is back at 0. For example, Probe calls close_form in its
  // opened event, logs "end of opened", and is closed only here.
  if (w.close_pending_ && w.event_depth_ == 0 && w.open_) close_now(w);
}

void Runtime::close_now(Window& w) {
  w.close_pending_ = false;
  w.open_ = false;
  // Clearing the due times means a closed window gets no tick, and a reopening arms its timers
  // afresh from the opening time.
  for (Control* c : w.controls_)
    if (auto* t = dynamic_cast<Timer*>(c)) t->set_due(std::nullopt);
  // The front end hears of the close before the window's closed event runs, as it hears of an
  // opening before the opened event.
  front_end_.window_closed(w);
  // The depth is raised by hand, not through `deliver`: open_ is already false, so nothing done
  // during the closed event can lead back into close_now.
  ++w.event_depth_;
  w.on_closed();
  --w.event_depth_;
}

bool Runtime::open_form(std::string_view module) {
  // The program is stopping: nothing new begins, but work that ends keeps its record.
  Window* w = create(module);
  if (interrupted() && !(w && w->opens_in_a_stop())) return false;
  if (!w) {
    console_line(fmt::format("Janela inexistente: {}", module));
    return false;
  }
  if (w->open_) {
    console_line(fmt::format("Janela ja aberta: {}", module));
    return false;
  }
  // Design state is restored before `open_` is set, so each opening starts from the same controls
  // whatever the last run left.
  for (Control* c : w->controls_) c->restore_design();
  w->open_ = true;
  w->close_pending_ = false;
  // A single `now` serves all timers, so two timers with the same interval become due at the same
  // moment.
  const std::int64_t now = now_ms();
  for (Control* c : w->controls_) {
    // File and drive lists are taken once per opening; a file removed later keeps the list's
    // positions unchanged.
    if (auto* f = dynamic_cast<FileList*>(c)) f->take(paths_);
    if (auto* d = dynamic_cast<DriveList*>(c)) d->take(paths_);
    if (auto* t = dynamic_cast<Timer*>(c); t && t->enabled()) t->set_due(now + t->interval());
  }
  front_end_.window_opened(*w);
  deliver(*w, [w] { w->on_opened(); });
  return true;
}

int Runtime::call_form(std::string_view module) {
  // `outermost` is decided before the increment: only a call form made with no other call or loop
  // in progress runs the start window's loop.
  const bool outermost = loop_depth_ == 0;
  ++loop_depth_;
  const bool opened = open_form(module);
  // The loop is skipped when the open failed. If the opened event already closed the window, the
  // loop finds it closed and returns at once.
  if (opened) loop_until_closed(module, outermost);
  --loop_depth_;
  return opened ? 0 : -1;
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 out of the negative range that toupper does
  // not accept.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void Runtime::register_library_window(std::string window, std::string module_file, LibraryWindow handler) {
  // The window name is kept as given; only the module file is upper-cased, so only the module file
  // matches without regard to case.
  library_windows_[{std::move(window), upper(module_file)}] = std::move(handler);
}

int Runtime::call_form(std::string_view window, std::string_view module_file) {
  const std::string name(trim_right(window));
  const std::string file(trim_right(module_file));
  const auto it = library_windows_.find({name, upper(file)});
  // An unknown pair returns before the flush point, so no pending change is committed for it.
  if (it == library_windows_.end()) {
    console_line(fmt::format("Janela {} de {} inexistente", name, file));
    return -1;
  }
  flush_point();
  const LibraryWindow handler = it->second;  // a copy: the window may register others
  // The handler runs to its end inside the caller's event; loop_depth_ is untouched, since no loop
  // runs.
  handler();
  return 0;
}

Timer* Runtime::next_timer() {
  Timer* next = nullptr;
  // Windows are visited in module-name order and controls in their own order; the strict `<`
  // leaves a tie with the first timer found.
  for (auto& [name, w] : windows_) {
    if (!w->open_) continue;
    for (Control* c : w->controls_) {
      auto* t = dynamic_cast<Timer*>(c);
      if (!t || !t->enabled()) continue;
      // An enabled timer that has no due time (for example, one enabled again after its due time
      // was cleared) counts its interval from now.
      if (!t->due()) t->set_due(now_ms() + t->interval());
      if (!next || *t->due() < *next->due()) next = t;
    }
  }
  return next;
}

bool Runtime::wait_until(std::int64_t ms) {
  if (manual_) {
    // Virtual time jumps at once and never reports a stop.
    if (ms > now_ms()) manual_->advance(std::chrono::milliseconds(ms - now_ms()));
    return true;
  }
  const std::uint64_t events = operator_events_;
  // A real wait goes in slices of at most kRealSlice through the front end. Example: 250 ms to go
  // gives idles of 100, 100 and 50 ms, with a stop or operator check before each.
  for (std::int64_t now = now_ms(); now < ms; now = now_ms()) {
    if (stop_requested()) return false;
    if (operator_events_ != events) return true;  // the caller looks again at what is due
    front_end_.idle(clock_, std::chrono::milliseconds(std::min(kRealSlice, ms - now)));
  }
  return true;
}

Runtime::Step Runtime::step(std::optional<std::int64_t> limit) {
  const std::uint64_t events = operator_events_;
  // The poll comes first: an event handled in it may have changed the timers, so the turn ends as
  // idle and the next turn looks again.
  front_end_.poll();
  if (operator_events_ != events) return Step::kIdle;
  Timer* next = next_timer();
  // The flush point falls after the choice of the next timer and before any wait.
  flush_point();
  // Without a limit, any armed timer is delivered; with one, only a timer due by the limit.
  if (next && (!limit || *next->due() <= *limit)) {
    if (!wait_until(*next->due())) return Step::kStopped;
    if (operator_events_ != events) return Step::kIdle;  // timers may have changed meanwhile
    Window& w = next->owner();
    // The due time is cleared before delivery so the event may arm the timer itself. Otherwise the
    // re-arm below counts from the end of the tick: a 1000 ms timer whose job takes 250 ms ticks
    // at 1000, then 2250.
    next->set_due(std::nullopt);
    deliver(w, [&w, next] { w.on_timer(*next); });
    if (w.open_ && next->enabled() && !next->due()) next->set_due(now_ms() + next->interval());
    return Step::kTicked;
  }
  // Nothing is due by the limit, so the whole span up to it is waited out.
  if (limit) return wait_until(*limit) ? Step::kIdle : Step::kStopped;
  // On a manual clock with no timer and no limit, time would never move, so the caller is told
  // that nothing will ever come.
  if (manual_) return Step::kNothingEver;
  // On the real clock a short wait follows, then another turn, so the operator can still act.
  return wait_until(now_ms() + kRealSlice) ? Step::kIdle : Step::kStopped;
}

void Runtime::run_until_closed(std::string_view module) {
  const bool outermost = loop_depth_ == 0;
  ++loop_depth_;
  loop_until_closed(module, outermost);
  --loop_depth_;
}

void Runtime::loop_until_closed(std::string_view module, bool outermost) {
  Window* w = window(module);
  if (!w) return;
  while (w->open_) {
    if (interrupted() || (outermost && stop_requested())) break;
    // A stop lets the windows opened meanwhile finish their jobs; only the start
    // window's loop ends on it.
    const auto limit = outermost || !stop_requested() ? stop_at_ : std::nullopt;
    const Step s = step(limit);
    // Reaching the stop time becomes a stop request, and the outermost loop breaks at its next
    // turn.
    if (s == Step::kIdle && stop_at_ && now_ms() >= *stop_at_) request_stop();
    if (s == Step::kNothingEver) {
      // Only a nested window gets the console line; for example, one whose timers are all
      // disabled, on a manual clock.
      if (!outermost) console_line(fmt::format("Janela {} aberta sem evento pendente: fechada", module));
      break;
    }
    // During a stop, a nested window ends its loop once it has no enabled timer left to run.
    if (s != Step::kTicked && !outermost && stop_requested() && !next_timer()) break;
  }
  // A window whose loop ended while it was still open is closed directly, with its closed event.
  if (w->open_) close_now(*w);
}

void Runtime::run_for(std::int64_t ms) {
  const std::int64_t until = now_ms() + ms;
  ++loop_depth_;
  // Only a stop request or reaching `until` ends the run; stop_at_ is not consulted here, only the
  // limit `until`.
  while (!stop_requested() && now_ms() < until) {
    const Step s = step(until);
    if (s == Step::kNothingEver || s == Step::kStopped) break;
  }
  --loop_depth_;
}

records::Status Runtime::flush_point() {
  // Record files are committed first, then the added hook runs; the status is that of the records
  // alone.
  const records::Status st = records::flush_point();
  if (flush_) flush_();
  return st;
}

void Runtime::message_box(std::string_view text, int style) {
  flush_point();
  front_end_.message_box(text, style);
}

void Runtime::pause(std::chrono::milliseconds ms) {
  flush_point();
  front_end_.busy();  // what the job changed before its wait (a lock panel shown) is drawn
  if (manual_) {
    // On a manual clock the wait is real, so another program has time to act, and the virtual
    // timeline then moves on by the same amount.
    platform::RealClock().wait(ms);
    manual_->advance(ms);
    return;
  }
  clock_.wait(ms);
}

int Runtime::run_command(std::string_view command_line) {
  flush_point();
  return command_hook_(command_line);
}

void Runtime::console_line(std::string_view text) { front_end_.console_line(text); }
void Runtime::diagnostic_line(std::string_view text) { front_end_.diagnostic_line(text); }

bool Runtime::create_folder(std::string_view windows_path) {
  auto host = paths_.host(windows_path);
  // A path that `paths_.host` refuses gives false without touching the disk.
  if (!host) return false;
  std::error_code ec;
  // The error_code overload throws nothing; success is judged by is_directory afterwards, so a
  // folder that already existed counts as made.
  std::filesystem::create_directories(*host, ec);
  return std::filesystem::is_directory(*host, ec);
}

bool Runtime::click(std::string_view module, std::string_view control) {
  Window* w = window(module);
  if (!w || !w->open_) return false;
  Control* c = w->control(control);
  if (!c) return false;
  // The event is counted before delivery, so a wait in progress ends early and the loop looks
  // again.
  ++operator_events_;
  deliver(*w, [w, c] { w->on_click(*c); });
  return true;
}

std::optional<std::uint16_t> Runtime::key(std::string_view module, std::uint16_t code, std::uint16_t shift) {
  Window* w = window(module);
  if (!w || !w->open_) return std::nullopt;
  ++operator_events_;
  // `code` and `shift` go by reference; the value returned is `code` as the window left it.
  deliver(*w, [w, &code, &shift] { w->on_key(code, shift); });
  return code;
}

bool Runtime::shortcut(std::string_view module, std::string_view keys) {
  Window* w = window(module);
  if (!w || !w->open_) return false;
  for (Control* c : w->controls_)
    if (auto* b = dynamic_cast<Button*>(c); b && !b->shortcut().empty() && b->shortcut() == keys)
      return click(module, b->name());
  return false;
}

std::int64_t Runtime::now_ms() const {
  if (manual_) return manual_->millis();
  // The steady clock's origin is arbitrary: only differences, and times taken from now_ms
  // (stop_at_, due times), have meaning.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace qir::forms
