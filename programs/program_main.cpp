#include "programs/program_main.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/command_console.h"
#include "common/text.h"
#include "desktop/front_end.h"
#include "platform/output.h"
#include "platform/command.h"
#include "programs/console_front_end.h"
#include "programs/duration.h"
#include "programs/front_end_choice.h"
#include "programs/operator_input.h"

namespace qir::programs {
namespace {

forms::Runtime* g_runtime = nullptr;

// The first SIGINT or SIGTERM closes the start window; a second one ends the program
// at once (a job that waits for ever, for example).
extern "C" void on_stop_signal(int sig) {
  if (g_runtime) g_runtime->request_stop();
  std::signal(sig, SIG_DFL);
}

struct Options {
  std::string settings, root, at, duration, job, front_end, pictures;
  std::vector<std::string> sets, presses;
};

// Presses the buttons of the open start window that `presses` name, in order, as the
// operator would; false (with a message) for a name that is no button of the window.
bool press_buttons(forms::Runtime& runtime, std::string_view module, const std::vector<std::string>& presses) {
  forms::Window* window = runtime.window(module);
  for (const std::string& name : presses) {
    if (!window || !window->is_open() || runtime.stop_requested()) return true;
    forms::Button* button = find_button(*window, name);
    if (!button) {
      platform::write_line(stderr, fmt::format("--press {}: no such button in {}", name, module));
      return false;
    }
    runtime.click(module, button->name());
  }
  return true;
}

// Puts each ITEM=VALUE into the common area; false (with a message) for an unknown item.
bool set_items(CommonArea& common, const std::vector<std::string>& sets) {
  for (const std::string& s : sets) {
    const auto eq = s.find('=');
    auto item = eq == std::string::npos ? std::span<char>() : common.item(std::string_view(s).substr(0, eq));
    if (item.empty()) {
      platform::write_line(stderr, fmt::format("--set {}: no such common-area item", s));
      return false;
    }
    put_padded(item, cp1252(std::string_view(s).substr(eq + 1)));
  }
  return true;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramSetup& setup) {
  Options o;
  CLI::App app{setup.name};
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

  Settings settings;
  try {
    settings = load_settings(o.settings.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.settings));
  } catch (const SettingsError& e) {
    platform::write_line(stderr, fmt::format("{}: {}", setup.name, e.what()));
    return 2;
  }
  if (!o.root.empty()) settings.root = std::filesystem::absolute(o.root);

  std::unique_ptr<platform::Clock> clock;
  if (!o.at.empty()) {
    auto at = platform::parse_iso_time(o.at);
    if (!at) {
      platform::write_line(stderr, fmt::format("--at {}: expected YYYY-MM-DDTHH:MM:SS", o.at));
      return 2;
    }
    clock = std::make_unique<platform::ManualClock>(at->year, at->month, at->day, at->hour, at->minute, at->second);
  } else {
    clock = std::make_unique<platform::RealClock>();
  }
  std::optional<std::int64_t> run_for;
  if (!o.duration.empty() && !(run_for = parse_duration(o.duration))) {
    platform::write_line(stderr, fmt::format("--for {}: expected a duration such as 13m, 90s or 2h", o.duration));
    return 2;
  }

  const auto kind = choose_front_end(o.front_end, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (!kind) {
    platform::write_line(stderr, fmt::format("--front-end {}: expected desktop or console", o.front_end));
    return 2;
  }
  if (!o.pictures.empty() && *kind != FrontEndKind::kDesktop) {
    platform::write_line(stderr, "--pictures: the windows are drawn only with the desktop front end");
    return 2;
  }

  platform::Paths paths(settings.root, settings.drive);
  ConsoleFrontEnd console;
  std::unique_ptr<desktop::DesktopFrontEnd> desktop;
  if (*kind == FrontEndKind::kDesktop) {
    desktop = std::make_unique<desktop::DesktopFrontEnd>(console);
    if (!o.pictures.empty()) desktop->take_pictures(std::filesystem::absolute(o.pictures));
  }
  forms::FrontEnd& front_end = desktop ? static_cast<forms::FrontEnd&>(*desktop) : console;
  forms::Runtime runtime(*clock, paths, front_end);
  if (desktop) desktop->attach(runtime);
  CommonArea common;
  platform::CommandRunner commands(paths, settings.wget, settings.command_timeout,
                                   command_console(runtime));
  commands.set_waiting([&runtime] { runtime.busy(); });
  runtime.set_command_hook([&commands](std::string_view line) { return commands.run(line); });
  Program program{runtime, common, settings, paths, *clock, setup.edition};
  setup.register_windows(program);

  if (run_for) runtime.stop_at(runtime.now_ms() + *run_for);
  g_runtime = &runtime;
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);

  int code = 0;
  if (!o.job.empty()) {
    if (!set_items(common, o.sets)) return 2;
    code = runtime.call_form(o.job) == 0 ? 0 : 1;
  } else if (o.presses.empty() && !(setup.operator_input && !desktop)) {
    runtime.call_form(setup.start_module);
  } else if (runtime.open_form(setup.start_module)) {
    if (desktop) desktop->poll();  // the start window on screen, at rest, before any press
    if (!press_buttons(runtime, setup.start_module, o.presses)) {
      runtime.request_stop();
      code = 2;
    }
    if (setup.operator_input && !desktop && code == 0) {  // on the desktop the operator presses them on screen
      run_operator_input(runtime, setup.start_module, STDIN_FILENO);
    } else {
      runtime.run_until_closed(setup.start_module);
    }
  }
  g_runtime = nullptr;
  return code;
}

}  // namespace qir::programs
