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
//   --job MODULE             open that one job window once and exit (an empty name, or one
//                            that is no job of the program, its start window or a window
//                            that its edition never opens, is refused on stderr, with its jobs)
//   --set ITEM=VALUE         with --job: a common-area item (repeatable)
//   --front-end KIND         desktop or console (without it: the desktop when a display is available)
//   --pictures DIR           with the desktop: PNG pictures of each new scene on screen
//   --press BUTTON           press that button of the start window once it is open, by its
//                            name or caption (repeatable, in order), as the operator would;
//                            not with --job, which opens no start window
//   --version                prints the program's name, the build's version (with its id, the
//                            commit, when known) and the record format of the store files
//                            it reads
// Without --for the program runs until a stop signal (SIGTERM, SIGINT, SIGHUP or
// SIGQUIT): no job and no command starts any more, a download is ended, a post under way
// gets a few seconds for its answer, the running job goes on to its end (its log lines
// written), and the start window closes (exit code 0). A second stop signal, of any of
// the four, ends the program at once by that signal; no command outlives it. A stop
// that comes while the program starts ends it so too (exit code 0), before any window.
// A start window that waits for the operator (`operator_input`) takes its button presses
// from standard input, one line each, and closes at the end of the input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/program.h"

namespace qir::programs {

struct ProgramSetup {
  std::string name;          // the program's name, for --help
  Edition edition;
  std::string start_module;  // the start window
  std::function<void(Program&)> register_windows;
  bool operator_input = false;  // the start window's buttons are pressed from standard input
  std::vector<std::string> jobs;  // the job windows that the program opens: what --job may open
};

// The exit codes of a start that did not run: kRefusedStart when starting again would
// not mend it (a bad command line: an unknown option, a --job that is empty or none of
// the program's jobs, a --set without --job or not ITEM=VALUE of a known item, a --press
// naming no button or given with --job; a settings file that is missing, no file or
// bad; a root that is a file; a run as root on a root that another user owns, whose
// files would shut that user's service out; or, for a monitor, a root that another
// monitor runs on);
// kRootNotReady when a later start may find the root ready: it does not exist (a mount
// not made yet), or, for a monitor, its lock file in the root cannot be made (no
// rights, a full disk). The service's unit starts the monitor again after any exit code
// but kRefusedStart.
inline constexpr int kRefusedStart = 2;
inline constexpr int kRootNotReady = 3;

// Runs the program; its exit code (0 done, or stopped by a stop signal; 1 a job
// window that cannot be opened; or one of the start's codes above).
int run_program(int argc, char** argv, const ProgramSetup& setup);

}  // namespace qir::programs
