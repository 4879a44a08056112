#include "programs/program_main.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/command_console.h"
#include "common/places.h"
#include "common/root_lock.h"
#include "common/text.h"
#include "desktop/front_end.h"
#include "platform/output.h"
#include "platform/command.h"
#include "platform/folders.h"
#include "platform/locked_file.h"
#include "platform/stop.h"
#include "platform/records/record_format.h"
#include "platform/user.h"
#include "programs/console_front_end.h"
#include "programs/duration.h"
#include "programs/front_end_choice.h"
#include "programs/operator_input.h"
#include "qir_version.h"

namespace qir::programs {
namespace {

std::atomic<forms::Runtime*> g_runtime = nullptr;
// A stop signal came (kept for the runtime that is not made yet, in the program's start).
std::atomic<bool> g_stopped = false;

// The signals that stop the program: SIGTERM (the service's stop), SIGINT (Ctrl+C),
// SIGHUP (a closed terminal) and SIGQUIT (Ctrl+\ on the terminal).
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The first stop signal stops the program: no job and no command starts any more, a
// download is ended, a post under way gets a few seconds for its answer, the running
// job goes on to its end without them, and the start window closes. The next one, of
// whichever kind, ends the program at once (a job that waits for ever for a record, for
// example): it finds the signal's default action, and the command that runs ends with
// the program.
extern "C" void on_stop_signal(int) {
  g_stopped = true;
  if (forms::Runtime* runtime = g_runtime.load()) runtime->interrupt();
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  for (int s : kStopSignals) sigaction(s, &act, nullptr);
  platform::note_stop();  // a wait for another program's lock ends the program now (platform/stop.h)
}

// Sets the disposition of `sig` to `handler` for this object's lifetime, and gives the
// signal back the one it had on every way out.
class SignalDisposition {
 public:
  // While `handler` runs, the stop signals wait.
  SignalDisposition(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    for (int s : kStopSignals) sigaddset(&act.sa_mask, s);
    sigaction(sig, &act, &old_);
  }
  ~SignalDisposition() { sigaction(sig_, &old_, nullptr); }
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
};

// The runtime that the stop signals reach, for this object's lifetime: a stop that came
// before (in the program's start) reaches it as it is made. It lives inside the
// runtime's lifetime, so that no handler ever reaches a runtime that is gone.
class SignalTarget {
 public:
  explicit SignalTarget(forms::Runtime& runtime) {
    g_runtime = &runtime;
    if (g_stopped) runtime.interrupt();
  }
  ~SignalTarget() { g_runtime = nullptr; }
  SignalTarget(const SignalTarget&) = delete;
  SignalTarget& operator=(const SignalTarget&) = delete;
};

// While it lives, the stop signals stop the program: from the first step of its start
// to its last, so that a stop at any moment is a stop (exit code 0), never the end by
// the signal's default action (a core file for SIGQUIT) that the first one of them
// would get before the handlers were set or after they were let go. A stop before the
// runtime is made is kept for it (SignalTarget). On every way out the signals get back
// what they had.
class StopSignals {
 private:
  static bool no_stop_yet() {
    g_stopped = false;
    return true;
  }

  [[maybe_unused]] bool fresh_ = no_stop_yet();  // first made: the stop of an earlier run of this process is not this one's
  SignalDisposition terminate_{SIGTERM, on_stop_signal};
  SignalDisposition interrupt_{SIGINT, on_stop_signal};
  SignalDisposition hang_up_{SIGHUP, on_stop_signal};
  SignalDisposition quit_{SIGQUIT, on_stop_signal};
};

struct Options {
  std::string settings, root, at, duration, job, front_end, pictures;
  std::vector<std::string> sets, presses;
  bool job_given = false;  // --job was on the command line (its name may be empty)
};

// What the start fixed before anything is made: the command line's and the settings'
// values, each checked.
struct Start {
  Settings settings;
  std::unique_ptr<platform::Clock> clock;
  std::optional<std::int64_t> run_for;
  FrontEndKind front_end = FrontEndKind::kConsole;
  CommonArea common;
};

// Reads the command line into `o`; the exit code when the program ends here (--help,
// or a bad command line).
std::optional<int> read_command_line(int argc, char** argv, const ProgramSetup& setup, Options& o) {
  CLI::App app{setup.name};
  app.set_version_flag("--version", fmt::format("{} {} (record format {})", setup.name, version(),
                                                records::kRecordFormat));
  app.add_option("--settings", o.settings, "settings file (TOML)");
  app.add_option("--root", o.root, "folder that stands for the PC's drives (overrides the setting)");
  app.add_option("--at", o.at, "start the clock at YYYY-MM-DDTHH:MM:SS and run in virtual time");
  app.add_option("--for", o.duration, "stop after that much clock time (13m, 90s, 2h)");
  app.add_option("--job", o.job, "open this job window once and exit");
  app.add_option("--set", o.sets, "ITEM=VALUE: a common-area item for --job");
  app.add_option("--front-end", o.front_end,
                 "desktop or console; without it the desktop when a display is available (DISPLAY, WAYLAND_DISPLAY)");
  app.add_option("--pictures", o.pictures, "with the desktop: write PNG pictures of the windows into this folder");
  app.add_option("--press", o.presses,
                 "BUTTON: press this button of the start window once it is open (repeatable, in order)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  o.job_given = app.count("--job") > 0;
  return std::nullopt;
}

// The root stands for the PC's drives and is never made here: a mistyped root would
// give an empty store in silence. The exit code, with a message naming it, when it is
// no folder: kRootNotReady when it does not exist (a mount not made yet: a later start
// may find it), kRefusedStart when something else stands there.
std::optional<int> check_root(const std::filesystem::path& root, std::string_view program) {
  std::error_code ec;
  const auto type = std::filesystem::status(root, ec).type();
  if (type == std::filesystem::file_type::directory) return std::nullopt;
  const std::string path = std::filesystem::absolute(root, ec).string();
  if (type == std::filesystem::file_type::not_found) {
    platform::write_line(stderr, fmt::format("{}: root folder {} does not exist (not mounted yet?): not started",
                                             program, path));
    return kRootNotReady;
  }
  platform::write_line(stderr, fmt::format("{}: root {} is not a folder", program, path));
  return kRefusedStart;
}

// A run as root on a root that another user owns (the service's user, qir) would leave
// files there that are root's (a lock file, a journal, a store file's lock file), which
// that user's service and the store system, in its group, could then not write: every
// later run of the service would fail. False, with a message naming the root, its owner
// and the way to run it, when that is the case; asked before anything is made.
bool check_not_root_on_anothers_root(const std::filesystem::path& root, std::string_view program) {
  if (!platform::runs_as_superuser()) return true;
  const auto owner = platform::other_owner(root);
  if (!owner) return true;
  platform::write_line(stderr, fmt::format("{0}: runs as root on the root {1}, which belongs to user {2}: the files it "
                                           "made there would be root's, and the service and the store system could "
                                           "not write them; run it as user {2} (sudo -u {2} {0} ...): not started",
                                           program, root.string(), *owner));
  return false;
}

// The settings file (or the defaults) with the root of --root; false, with a message,
// when the file is refused.
bool read_settings(const Options& o, const ProgramSetup& setup, Settings& settings) {
  try {
    settings = load_settings(o.settings.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.settings));
  } catch (const SettingsError& e) {
    platform::write_line(stderr, fmt::format("{}: {}", setup.name, e.what()));
    return false;
  }
  if (!o.root.empty()) settings.root = std::filesystem::absolute(o.root);
  return true;
}

// The clock of --at (virtual time), or the real one; false, with a message, for a bad --at.
bool make_clock(const Options& o, std::unique_ptr<platform::Clock>& clock) {
  if (o.at.empty()) {
    clock = std::make_unique<platform::RealClock>();
    return true;
  }
  const auto at = platform::parse_iso_time(o.at);
  if (!at) {
    platform::write_line(stderr, fmt::format("--at {}: expected YYYY-MM-DDTHH:MM:SS", o.at));
    return false;
  }
  clock = std::make_unique<platform::ManualClock>(at->year, at->month, at->day, at->hour, at->minute, at->second);
  return true;
}

// The front end of --front-end (or the display's); false, with a message, for a bad
// name or pictures without the desktop.
bool pick_front_end(const Options& o, FrontEndKind& kind) {
  const auto chosen = choose_front_end(o.front_end, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (!chosen) {
    platform::write_line(stderr, fmt::format("--front-end {}: expected desktop or console", o.front_end));
    return false;
  }
  if (!o.pictures.empty() && *chosen != FrontEndKind::kDesktop) {
    platform::write_line(stderr, "--pictures: the windows are drawn only with the desktop front end");
    return false;
  }
  kind = *chosen;
  return true;
}

// A --job names a job, and comes without --press (a job window has no buttons that the
// operator presses); each --set comes with --job and has the form ITEM=VALUE; false,
// with a message, at the first that does not.
bool check_job_forms(const Options& o, const ProgramSetup& setup) {
  if (o.job_given && o.job.empty()) {
    platform::write_line(stderr, fmt::format("--job '': no job named; its jobs: {}", fmt::join(setup.jobs, ", ")));
    return false;
  }
  if (!o.presses.empty() && !o.job.empty()) {
    platform::write_line(stderr, fmt::format("--press {}: only without --job (the buttons are the start window's, "
                                             "which --job {} does not open)",
                                             o.presses.front(), o.job));
    return false;
  }
  if (!o.sets.empty() && o.job.empty()) {
    platform::write_line(stderr, fmt::format("--set {}: only with --job (the start window sets the common area itself)",
                                             o.sets.front()));
    return false;
  }
  for (const std::string& s : o.sets) {
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      platform::write_line(stderr, fmt::format("--set {}: expected ITEM=VALUE, such as W-CHAMADA=GERAL", s));
      return false;
    }
  }
  return true;
}

// Puts each ITEM=VALUE (of checked form) into the common area; false (with a message)
// for an unknown item.
bool set_items(CommonArea& common, const std::vector<std::string>& sets) {
  for (const std::string& s : sets) {
    const auto eq = s.find('=');
    auto item = common.item(std::string_view(s).substr(0, eq));
    if (item.empty()) {
      platform::write_line(stderr, fmt::format("--set {}: no such common-area item", s));
      return false;
    }
    put_padded(item, cp1252(std::string_view(s).substr(eq + 1)));
  }
  return true;
}

// Every check of the start, before anything is made or run: the exit code, with a
// message, at the first that fails. The root is looked at last, so that a start that
// waits for its root to be mounted is refused for nothing else.
std::optional<int> check_start(const Options& o, const ProgramSetup& setup, Start& start) {
  if (!check_job_forms(o, setup) || !read_settings(o, setup, start.settings) || !make_clock(o, start.clock))
    return kRefusedStart;
  if (!o.duration.empty() && !(start.run_for = parse_duration(o.duration))) {
    platform::write_line(stderr, fmt::format("--for {}: expected a duration such as 13m, 90s or 2h", o.duration));
    return kRefusedStart;
  }
  if (!pick_front_end(o, start.front_end) || !(o.job.empty() || set_items(start.common, o.sets))) return kRefusedStart;
  if (const auto refused = check_root(start.settings.root, setup.name)) return refused;
  if (!check_not_root_on_anothers_root(start.settings.root, setup.name)) return kRefusedStart;
  return std::nullopt;
}

// True when `job` is one of the program's jobs; false, with a message naming them,
// when it is no window of the program, its start window (which runs until it is
// closed), or a window that the program never opens (whose job would never begin).
bool check_job(const forms::Runtime& runtime, const std::string& job, const ProgramSetup& setup) {
  if (std::find(setup.jobs.begin(), setup.jobs.end(), job) != setup.jobs.end()) return true;
  const std::string why = job == setup.start_module ? "the start window, which runs until it is closed, is no job"
                          : runtime.has_window(job) ? fmt::format("a window that {} never opens", setup.name)
                                                    : fmt::format("no such window in {}", setup.name);
  platform::write_line(stderr, fmt::format("--job {}: {}; its jobs: {}", job, why, fmt::join(setup.jobs, ", ")));
  return false;
}

// True when every press of --press names a button of the start window; false, with a
// message, at the first that does not. Asked before the window opens, so that a
// refused press leaves no start in the log.
bool check_presses(forms::Runtime& runtime, const ProgramSetup& setup, const std::vector<std::string>& presses) {
  forms::Window* window = presses.empty() ? nullptr : runtime.prepared_window(setup.start_module);
  for (const std::string& name : presses) {
    if (window && find_button(*window, name)) continue;
    platform::write_line(stderr, fmt::format("--press {}: no such button in {}", name, setup.start_module));
    return false;
  }
  return true;
}

// Presses the buttons of the open start window that `presses` name (each one of its
// buttons), in order, as the operator would, while the window is open and no stop came.
void press_buttons(forms::Runtime& runtime, std::string_view module, const std::vector<std::string>& presses) {
  forms::Window* window = runtime.window(module);
  for (const std::string& name : presses) {
    if (!window || !window->is_open() || runtime.stop_requested()) return;
    if (forms::Button* button = find_button(*window, name)) runtime.click(module, button->name());
  }
}

// Opens the start window and runs until it closes, with the presses of --press and,
// on the console, the operator's buttons from standard input. The exit code: 0, or 2
// for a press that names no button (said before the window opens).
int run_start_window(forms::Runtime& runtime, desktop::DesktopFrontEnd* desktop, const Options& o,
                     const ProgramSetup& setup) {
  if (!check_presses(runtime, setup, o.presses)) return kRefusedStart;
  const bool operator_input = setup.operator_input && !desktop;  // on the desktop the operator presses on screen
  if (o.presses.empty() && !operator_input) {
    runtime.call_form(setup.start_module);
    return 0;
  }
  if (!runtime.open_form(setup.start_module)) return 0;
  if (desktop) desktop->poll();  // the start window on screen, at rest, before any press
  press_buttons(runtime, setup.start_module, o.presses);
  if (operator_input)
    run_operator_input(runtime, setup.start_module, STDIN_FILENO);
  else
    runtime.run_until_closed(setup.start_module);
  return 0;
}

// Makes the program's parts (paths, front end, runtime, command runner), registers its
// windows, and runs the one job window of --job or the start window. The exit code.
int run_windows(const Options& o, const ProgramSetup& setup, Start& start) {
  platform::Paths paths(start.settings.root, start.settings.drive);
  ConsoleFrontEnd console;
  std::unique_ptr<desktop::DesktopFrontEnd> desktop;
  if (start.front_end == FrontEndKind::kDesktop) {
    desktop = std::make_unique<desktop::DesktopFrontEnd>(console);
    if (!o.pictures.empty()) desktop->take_pictures(std::filesystem::absolute(o.pictures));
  }
  forms::FrontEnd& front_end = desktop ? static_cast<forms::FrontEnd&>(*desktop) : console;
  forms::Runtime runtime(*start.clock, paths, front_end);
  const SignalTarget stop_target(runtime);
  if (desktop) desktop->attach(runtime);
  platform::CommandRunner commands(paths, start.settings.wget, start.settings.command_timeout,
                                   command_console(runtime));
  commands.set_waiting([&runtime] { runtime.busy(); });
  commands.set_stopping([&runtime] { return runtime.interrupted(); });
  runtime.set_command_hook([&commands](std::string_view line) { return commands.run(line); });
  Program program{runtime, start.common, start.settings, paths, *start.clock, setup.edition};
  setup.register_windows(program);
  if (start.run_for) runtime.stop_at(runtime.now_ms() + *start.run_for);

  if (!o.job.empty() && !check_job(runtime, o.job, setup)) return kRefusedStart;

  if (!o.job.empty()) return runtime.call_form(o.job) == 0 || runtime.interrupted() ? 0 : 1;
  return run_start_window(runtime, desktop.get(), o, setup);
}

// What a monitor holds for its whole life: the monitor lock, and the root's lock behind
// it (common/root_lock.h), which holds while the temporary folder is emptied by hand.
struct MonitorLock {
  platform::LockedFile file;
  platform::ByteLock root;
};

// A monitor holds the root's monitor lock for its whole life: a second monitor on the
// same root (either edition) would run every job twice over the same files. The exit
// code when the monitor may not start, with a message: kRefusedStart when another
// monitor holds the lock (naming the root), kRootNotReady when the lock file cannot
// be made (naming the file, the system's reason and the user: no rights, a full disk).
// The uploader and a --job run take no such lock (a job's run has its own, when it
// needs one).
std::optional<int> hold_root(const Options& o, const ProgramSetup& setup, const Start& start, MonitorLock& lock) {
  if (setup.edition == Edition::kUploader || !o.job.empty()) return std::nullopt;
  const platform::Paths paths(start.settings.root, start.settings.drive);
  auto file = paths.host(places::kMonitorLock);
  if (!file) {
    platform::write_line(stderr, fmt::format("{}: the monitor lock {} maps outside the root {}: not started",
                                             setup.name, places::kMonitorLock, start.settings.root.string()));
    return kRefusedStart;
  }
  std::string why;
  using Written = platform::LockedFile::Written;
  Written written = Written::kFailed;
  if (platform::make_folder(file->parent_path(), &why))
    written = lock.file.write(*file, fmt::format("{} {}\n", setup.name, ::getpid()), 0, &why);
  if (written == Written::kBusy) why = fmt::format("{}: {}", places::kMonitorLock, why);
  if (written == Written::kDone) {
    // A name made anew, where another monitor's lock stood before it was removed: that
    // monitor still holds the root's lock (the reason names its file).
    switch (take_root_lock(paths, places::kMonitorLock, std::chrono::milliseconds(0), lock.root, &why)) {
      case platform::ByteLock::Taken::kDone: return std::nullopt;
      case platform::ByteLock::Taken::kBusy: written = Written::kBusy; break;
      case platform::ByteLock::Taken::kFailed: file = paths.host(places::kRootLocks); break;
    }
  }
  if (written == Written::kBusy) {
    platform::write_line(stderr, fmt::format("{}: another monitor runs on the root {} ({}): not started", setup.name,
                                             start.settings.root.string(), why));
    return kRefusedStart;
  }
  platform::write_line(stderr, fmt::format("{}: the monitor lock {} cannot be made ({}; the program runs as user {}): "
                                           "not started",
                                           setup.name, file->string(), why, platform::effective_user()));
  return kRootNotReady;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramSetup& setup) {
  // A console line that cannot be written (a closed pipe, `| head -1`) is dropped and
  // the program goes on: the write fails with EPIPE instead of ending the program.
  const SignalDisposition closed_console(SIGPIPE, SIG_IGN);
  const StopSignals stop_signals;
  Options o;
  if (const auto done = read_command_line(argc, argv, setup, o)) return *done;
  Start start;
  if (const auto refused = check_start(o, setup, start)) return *refused;
  MonitorLock monitor;
  if (const auto refused = hold_root(o, setup, start, monitor)) return *refused;
  return run_windows(o, setup, start);
}

}  // namespace qir::programs
