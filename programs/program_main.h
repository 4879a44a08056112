// What every program does at start: read its command line and settings, set up the
// clock, the paths, the runtime and the common area, register its windows, and open
// its start window (or one job window) until it closes.
//
// Command line:
//   --settings FILE          the settings file (without it, the defaults)
//   --root DIR               the folder that stands for the PC's drives (overrides the setting);
//                            it must exist, from either source
//   --at YYYY-MM-DDTHH:MM:SS start the clock there and run in virtual time
//   --for DURATION           stop after that much clock time ("13m", "90s", "2h")
//   --job MODULE             open that one job window once and exit (a name that is no
//                            window of the program is said on stderr, with its windows)
//   --set ITEM=VALUE         with --job: a common-area item (repeatable)
//   --front-end KIND         desktop or console (without it: the desktop when a display is available)
//   --pictures DIR           with the desktop: PNG pictures of each new scene on screen
//   --press BUTTON           press that button of the start window once it is open, by its
//                            name or caption (repeatable, in order), as the operator would
//   --version                prints the program's name, the build's version (with its id, the
//                            commit, when known) and the record format of the store files
//                            it reads
// Without --for the program runs until SIGINT or SIGTERM, which close the start window.
// A start window that waits for the operator (`operator_input`) takes its button presses
// from standard input, one line each, and closes at the end of the input.
#pragma once

#include <functional>
#include <string>

#include "common/program.h"

namespace qir::programs {

struct ProgramSetup {
  std::string name;          // the program's name, for --help
  Edition edition;
  std::string start_module;  // the start window
  std::function<void(Program&)> register_windows;
  bool operator_input = false;  // the start window's buttons are pressed from standard input
};

// Runs the program; its exit code (0 done, 1 a job window that is none of the program's
// or cannot be opened,
// 2 a bad command line, a settings file that is missing, no file or bad, a root that
// is no existing folder, or, for a monitor, a root that another monitor runs on).
int run_program(int argc, char** argv, const ProgramSetup& setup);

}  // namespace qir::programs
