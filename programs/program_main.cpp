#include "programs/program_main.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/command_console.h"
#include "common/places.h"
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

// The first SIGINT or SIGTERM stops the program: no job starts any more, the running
// command is ended, the running job ends at its next check of a result, and the start
// window closes. A second one ends the program at once (a job that waits for ever for
// a record, for example).
extern "C" void on_stop_signal(int sig) {
  if (forms::Runtime* runtime = g_runtime.load()) runtime->interrupt();
  std::signal(sig, SIG_DFL);
  platform::note_stop();  // a wait for another program's lock ends the program now (platform/stop.h)
}

// Sets the disposition of `sig` to `handler` for this object's lifetime, and gives the
// signal back the one it had on every way out.
class SignalDisposition {
 public:
  SignalDisposition(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, &old_);
  }
  ~SignalDisposition() { sigaction(sig_, &old_, nullptr); }
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
};

// The runtime that the stop signals reach, for this object's lifetime.
class SignalTarget {
 public:
  explicit SignalTarget(forms::Runtime& runtime) { g_runtime = &runtime; }
  ~SignalTarget() { g_runtime = nullptr; }
  SignalTarget(const SignalTarget&) = delete;
  SignalTarget& operator=(const SignalTarget&) = delete;
};

// While it lives, SIGINT and SIGTERM ask `runtime` to stop. It lives inside the
// runtime's lifetime, so that no handler ever reaches a runtime that is gone: on every
// way out the signals get back what they had, and only then is the runtime let go.
class StopSignals {
 public:
  explicit StopSignals(forms::Runtime& runtime) : target_(runtime) {}

 private:
  SignalTarget target_;  // first made, last let go
  SignalDisposition interrupt_{SIGINT, on_stop_signal};
  SignalDisposition terminate_{SIGTERM, on_stop_signal};
};

struct Options {
  std::string settings, root, at, duration, job, front_end, pictures;
  std::vector<std::string> sets, presses;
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
  return std::nullopt;
}

// The root stands for the PC's drives and is never made here: a mistyped root would
// give an empty store in silence. False, with a message naming it, when it is no folder.
bool root_is_a_folder(const std::filesystem::path& root, std::string_view program) {
  std::error_code ec;
  const auto type = std::filesystem::status(root, ec).type();
  if (type == std::filesystem::file_type::directory) return true;
  const std::string path = std::filesystem::absolute(root, ec).string();
  platform::write_line(stderr, type == std::filesystem::file_type::not_found
                                   ? fmt::format("{}: root folder {} does not exist", program, path)
                                   : fmt::format("{}: root {} is not a folder", program, path));
  return false;
}

// The settings file (or the defaults) with the root of --root; false, with a message,
// when the file is refused or the root is no existing folder.
bool read_settings(const Options& o, const ProgramSetup& setup, Settings& settings) {
  try {
    settings = load_settings(o.settings.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.settings));
  } catch (const SettingsError& e) {
    platform::write_line(stderr, fmt::format("{}: {}", setup.name, e.what()));
    return false;
  }
  if (!o.root.empty()) settings.root = std::filesystem::absolute(o.root);
  return root_is_a_folder(settings.root, setup.name);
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

// Each --set comes with --job and has the form ITEM=VALUE; false, with a message, at
// the first that does not.
bool check_set_forms(const Options& o) {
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

// Every check of the start, before anything is made or run: false, with a message,
// at the first that fails (the program then ends with exit code 2).
bool check_start(const Options& o, const ProgramSetup& setup, Start& start) {
  if (!check_set_forms(o) || !read_settings(o, setup, start.settings) || !make_clock(o, start.clock)) return false;
  if (!o.duration.empty() && !(start.run_for = parse_duration(o.duration))) {
    platform::write_line(stderr, fmt::format("--for {}: expected a duration such as 13m, 90s or 2h", o.duration));
    return false;
  }
  return pick_front_end(o, start.front_end) && (o.job.empty() || set_items(start.common, o.sets));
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

  StopSignals stop_signals(runtime);
  if (!o.job.empty()) return runtime.call_form(o.job) == 0 || runtime.interrupted() ? 0 : 1;
  return run_start_window(runtime, desktop.get(), o, setup);
}

// A monitor holds the root's monitor lock for its whole life: a second monitor on the
// same root (either edition) would run every job twice over the same files. The exit
// code when the monitor may not start, with a message: kRefusedStart when another
// monitor holds the lock (naming the root), kRootNotWritable when the lock file cannot
// be made (naming the file, the system's reason and the user: no rights, a full disk).
// The uploader and a --job run take no such lock (a job's run has its own, when it
// needs one).
std::optional<int> hold_root(const Options& o, const ProgramSetup& setup, const Start& start,
                             platform::LockedFile& lock) {
  if (setup.edition == Edition::kUploader || !o.job.empty()) return std::nullopt;
  const auto file = platform::Paths(start.settings.root, start.settings.drive).host(places::kMonitorLock);
  if (!file) {
    platform::write_line(stderr, fmt::format("{}: the monitor lock {} maps outside the root {}: not started",
                                             setup.name, places::kMonitorLock, start.settings.root.string()));
    return kRefusedStart;
  }
  std::string why;
  if (platform::make_private_folder(file->parent_path(), &why)) {
    switch (lock.write(*file, fmt::format("{} {}\n", setup.name, ::getpid()), 0, &why)) {
      case platform::LockedFile::Written::kDone:
        return std::nullopt;
      case platform::LockedFile::Written::kBusy:
        platform::write_line(stderr, fmt::format("{}: another monitor runs on the root {} ({}: {}): not started",
                                                 setup.name, start.settings.root.string(), places::kMonitorLock,
                                                 utf8(why)));
        return kRefusedStart;
      case platform::LockedFile::Written::kFailed:
        break;
    }
  }
  platform::write_line(stderr, fmt::format("{}: the monitor lock {} cannot be made ({}; the program runs as user {}): "
                                           "not started",
                                           setup.name, file->string(), utf8(why), platform::effective_user()));
  return kRootNotWritable;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramSetup& setup) {
  // A console line that cannot be written (a closed pipe, `| head -1`) is dropped and
  // the program goes on: the write fails with EPIPE instead of ending the program.
  const SignalDisposition closed_console(SIGPIPE, SIG_IGN);
  Options o;
  if (const auto done = read_command_line(argc, argv, setup, o)) return *done;
  Start start;
  if (!check_start(o, setup, start)) return kRefusedStart;
  platform::LockedFile monitor;
  if (const auto refused = hold_root(o, setup, start, monitor)) return *refused;
  return run_windows(o, setup, start);
}

}  // namespace qir::programs
