// The window-forms runtime: windows by module name, call form and close form, the
// event loop, and the services the windows call (message box, run command, console
// line, create folder, the clock, the paths).
//
// Everything runs on one thread. Call form opens a window and runs the event loop
// until that window has closed, so calls nest. The loop delivers the timers' ticks on
// the runtime's clock, waiting for real on the real clock and moving a manual clock
// forward at once (virtual time: a check every minute of a day takes milliseconds). A
// job takes the clock time that it advances. The front end is told when a window opens
// and closes, and is given the loop's turns and waits (`poll`, `idle`) and a job's busy
// moments (`busy`): the console does nothing with them, the desktop draws the windows
// and hands the operator's clicks and keys to the runtime there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/forms/controls.h"
#include "platform/forms/front_end.h"
#include "platform/records/status.h"
#include "platform/forms/window.h"

namespace qir::platform {
class Clock;
class ManualClock;
class Paths;
}  // namespace qir::platform

namespace qir::forms {

class Runtime {
 public:
  using Factory = std::function<std::unique_ptr<Window>()>;
  using CommandHook = std::function<int(std::string_view command_line)>;
  // A window of an outside library (call form with two arguments): it runs to its end
  // inside the call. What it works on (the common area, the settings, the store files)
  // it is given when it is registered.
  using LibraryWindow = std::function<void()>;

  Runtime(platform::Clock& clock, const platform::Paths& paths, FrontEnd& front_end);
  ~Runtime();

  // Registers the window of `module`, created by `factory` at its first call form. A
  // later registration of the same module replaces the earlier one (until created).
  void register_window(std::string module, Factory factory);
  bool has_window(std::string_view module) const;
  // The window object of `module` once it has been created, else null.
  Window* window(std::string_view module);
  // The window object of `module`, made (not opened) when it is not yet; null when no
  // such window is registered. For a caller that looks at a window before it opens it.
  Window* prepared_window(std::string_view module) { return create(module); }

  // Call form: opens the window of `module` and returns when it has closed. Returns 0,
  // or -1 (with a console line) when there is no such window or it is open already,
  // and -1 (without one) once the program is interrupted, but for a window that opens
  // in a stop (Window::opens_in_a_stop).
  int call_form(std::string_view module);
  // Opens the window and delivers its opened event, without waiting for it to close:
  // for the front end's start window and for tests, which then drive the loop.
  bool open_form(std::string_view module);

  // Registers the window `window` of the outside library `module_file` ("AUXNFE.DLL").
  // A later registration of the same pair replaces the earlier one.
  void register_library_window(std::string window, std::string module_file, LibraryWindow handler);
  // Call form with two arguments, the window name and the library's module file, each a
  // blank-padded text field (trailing blanks do not count; the module file is matched
  // without regard to case). A flush point, then the window runs to its end. Returns 0,
  // or -1 at once, with a console line naming the pair, when no such window is known.
  int call_form(std::string_view window, std::string_view module_file);
  bool is_open(std::string_view module) const;

  // Runs the event loop until the window of `module` has closed or the loop is stopped.
  void run_until_closed(std::string_view module);
  // Runs the event loop for `ms` milliseconds of the clock (tests and front ends).
  void run_for(std::int64_t ms);

  // Services for the windows.
  // A message box with its style (MessageStyle); returns when it has been closed.
  void message_box(std::string_view text, int style = MessageStyle::kPlain);
  // A job waits `ms` inside its event for another program (the pause of a "99" loop):
  // a flush point, a busy moment (the front end draws what changed), then a real wait
  // of `ms`, on a manual clock as well (which moves on by `ms`), so that the other
  // program gets the time to let go.
  void pause(std::chrono::milliseconds ms);
  // A job is busy inside its event (a command runs, it works through a long file): the
  // front end may draw what changed meanwhile. A job may call it as often as once a
  // record; the desktop draws at most every few tens of milliseconds.
  void busy() { front_end_.busy(); }
  // Runs the command line to its end through the installed hook; its exit code.
  int run_command(std::string_view command_line);
  void set_command_hook(CommandHook hook) { command_hook_ = std::move(hook); }
  void console_line(std::string_view text);
  // A diagnostic that goes with the console (Windows-1252, as console lines): which
  // file, which upload, and why. It never shows among the console lines.
  void diagnostic_line(std::string_view text);
  // Creates the folder (and the folders above it); an existing folder is no error.
  // False when the path is refused or the folder cannot be made.
  bool create_folder(std::string_view windows_path);
  platform::Clock& clock() { return clock_; }
  const platform::Paths& paths() const { return paths_; }
  FrontEnd& front_end() { return front_end_; }
  // Flush point, before every wait of the loop, message box and command run: commits
  // the pending record-file changes, then does what `set_flush_point` added. "30" when
  // a group of record-file changes could not be committed since the last flush point
  // (see records::flush_point).
  records::Status flush_point();
  void set_flush_point(std::function<void()> also) { flush_ = std::move(also); }

  // Events from the operator (front end, tests). Each returns false when the window is
  // not open or has no such control. An event that arrives while the loop waits for a
  // timer is handled at once, and the loop then looks again at what is due.
  bool click(std::string_view module, std::string_view control);
  // The key event; gives the key code as the window left it, or nothing.
  std::optional<std::uint16_t> key(std::string_view module, std::uint16_t code, std::uint16_t shift = 0);
  // The button of the open window whose shortcut is `shortcut` ("Ctrl+F5") is clicked.
  bool shortcut(std::string_view module, std::string_view shortcut);

  // The runtime's timeline in milliseconds: the manual clock's own count, or a steady
  // count on the real clock.
  std::int64_t now_ms() const;
  // Stops the loop when the timeline reaches `ms` (nothing: no end).
  void stop_at(std::optional<std::int64_t> ms) { stop_at_ = ms; }
  // Stops the loop: the start window closes at the next turn. Safe in a signal handler.
  void request_stop() { stop_requested_.store(true); }
  bool stop_requested() const { return stop_requested_.load(); }
  // A stop that ends the program soon (a stop signal): as request_stop, and no window
  // opens any more (but the log writer: the work that still ends keeps its lines),
  // every window's loop ends at its next turn (a job window whose job has not begun
  // closes without it), and no command starts any more (the command hook's runner asks
  // `interrupted`: a download is ended, a post under way gets a few seconds for its
  // answer). The job that runs goes on to its end: a command it runs now fails at once.
  // Safe in a signal handler.
  void interrupt() {
    interrupted_.store(true);
    stop_requested_.store(true);
  }
  bool interrupted() const { return interrupted_.load(); }
  // Work that a stop kept from its end inside a window's event (a message whose command
  // was not started, or was ended, since the program stops): whoever was kept back
  // says so, and the job that opened it asks, so that it counts that work as still to
  // do. A count, to be compared before and after.
  void keep_back() { ++kept_back_; }
  std::uint64_t kept_back() const { return kept_back_; }

 private:
  enum class Step { kTicked, kIdle, kStopped, kNothingEver };

  Window* create(std::string_view module);
  template <typename Fn>
  void deliver(Window& w, Fn&& event);
  void close_now(Window& w);
  // The loop of call form: the start window's loop (outermost) ends on a stop, the
  // others let their window finish.
  void loop_until_closed(std::string_view module, bool outermost);
  Timer* next_timer();
  // Delivers the next tick that is due by `limit` (waiting for it), or waits until
  // `limit`; on the real clock without a limit, waits a short while.
  Step step(std::optional<std::int64_t> limit);
  // Waits until the timeline reaches `ms`; false when a stop came first.
  bool wait_until(std::int64_t ms);

  platform::Clock& clock_;
  platform::ManualClock* manual_;
  const platform::Paths& paths_;
  FrontEnd& front_end_;
  std::map<std::string, Factory, std::less<>> factories_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::map<std::pair<std::string, std::string>, LibraryWindow> library_windows_;  // (window, MODULE FILE)
  CommandHook command_hook_;
  std::function<void()> flush_;
  std::optional<std::int64_t> stop_at_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> interrupted_{false};
  int loop_depth_ = 0;  // call forms and loops in progress
  std::uint64_t operator_events_ = 0;  // clicks and keys delivered so far
  std::uint64_t kept_back_ = 0;        // work kept back by a stop so far
};

}  // namespace qir::forms
