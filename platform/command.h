// The command runner: our stand-in for "CMD.EXE /C".
//
// The programs run every outside command as "CMD.EXE /C" followed by a one-line batch
// file (or by a DEL). No shell is ever started: the runner reads the batch file's one
// line, splits it into arguments as CMD.EXE splits simple arguments (blanks separate,
// double quotes group), maps path arguments to host paths through `Paths`, and then
// either starts the configured GNU Wget program with an argument vector or deletes one
// file inside the root (the built-in DEL). Everything else is refused with a line of
// the runner's own (a diagnostic, in the programs) and a non-zero exit code. Wget's own output (its progress and messages) goes
// nowhere: the programs' console shows only their jobs' lines, and a job that reports
// a failed command names its exit code and `exit_meaning()`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace qir::platform {

class CommandRunner {
 public:
  // Where the runner's own lines go (refusals, time-outs), as UTF-8 text; a program's
  // diagnostics take them through common/command_console.h.
  using Console = std::function<void(std::string_view line)>;

  // Exit codes of the runner itself (wget's own codes are 0 to 8).
  static constexpr int kRefused = 9009;   // not a command that the system runs
  static constexpr int kNotFound = 9010;  // the batch file or the program is missing
  static constexpr int kTimedOut = 9011;  // stopped after the time-out
  static constexpr int kStopped = 9012;   // ended, or not started, because the program stops

  // The option that the runner puts first on every wget command line: no redirect is
  // followed, and a reply that is one counts as an error reply (exit code 8).
  static constexpr std::string_view kNoRedirect = "--max-redirect=0";

  // `wget`: the GNU Wget program (a name looked up in PATH, or a path, relative to the
  // current directory);
  // `timeout_seconds`: how long one command may run before it is stopped.
  // Without `console`, the runner's lines go to standard error.
  CommandRunner(const Paths& paths, std::string wget, int timeout_seconds, Console console = {});

  // Runs "CMD.EXE /C <batch file>" or "CMD.EXE /C DEL <file> [/Q]" (trailing blanks ignored)
  // and returns the command's exit code: wget's own, 0 for a done DEL, or one of the
  // codes above. A command still running after the time-out is stopped (its process
  // group gets SIGTERM, then SIGKILL) and reports kTimedOut. (The runtime's run
  // command commits pending record changes before it calls the runner.)
  int run(std::string_view command_line);

  // Called while a started program runs: once before the wait and then about every
  // 50 ms, on the caller's thread (a desktop front end draws meanwhile).
  void set_waiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }

  // Asked while wget runs (about every 50 ms, and at once after a signal) and before it
  // starts: once it says true, the program is stopping. No wget starts any more; a
  // download that runs is ended at once (SIGTERM to its process group, then SIGKILL)
  // and reaped; a post that runs gets kPostGrace to get its answer (the site may have
  // its body: ending it then would have the file sent again at the next run), and is
  // ended as a download is when it has not ended by then. A wget that did not start,
  // or that was ended, reports kStopped; one that ended by itself, its own code. A DEL
  // still runs: it is quick and reaches no site.
  void set_stopping(std::function<bool()> stopping) { stopping_ = std::move(stopping); }

  // How long a post under way at a stop may still run: with the 2 s that an ended wget
  // gets to go, the program ends well within a service's stop time-out (10 s).
  static constexpr std::chrono::seconds kPostGrace{5};

 private:
  int run_words(const std::vector<std::string>& words, bool from_batch);
  int run_batch(const std::string& batch_path);
  int run_wget(const std::vector<std::string>& words);
  int run_del(const std::vector<std::string>& words);
  int refuse(std::string_view why);
  std::optional<std::string> host_path(std::string_view windows_path);

  const Paths& paths_;
  std::string wget_;
  int timeout_seconds_;
  Console console_;
  std::function<void()> waiting_;
  std::function<bool()> stopping_;
};

// How a program started by `run_program` ended.
struct ProgramRun {
  // kStopped: ended by the stop, or not started since the program was stopping.
  enum Outcome { kExited, kNotStarted, kTimedOut, kStopped };
  Outcome outcome;
  int exit_code;  // with kExited: the program's exit code (128 + the signal that ended it)
};

// Starts `argv[0]` (a name looked up in PATH, or a path) with the argument vector `argv`,
// no shell, in folder `cwd`, with `input` on its standard input (nothing: /dev/null) and
// its output going nowhere; waits for it, calling `waiting` (when set) about every 50 ms.
// A program still running after `timeout_seconds` is stopped (SIGTERM to its group, then
// SIGKILL after 2 s) and reports kTimedOut.
//
// The stop: `stopping` (when set) is asked before the start, as often as `waiting` is
// called, and at once when a signal breaks the wait. Once it says true, no program
// starts (kStopped); one that runs gets `grace` to end by itself (its exit code then),
// and is stopped as at the time-out after that (kStopped).
//
// The program never outlives the caller's process, however that ends (kill -9
// included), and runs in a process group of its own (platform/program_start.h). The
// check of `stopping` and the start are one step for the caller's signal handlers: a
// signal that comes meanwhile is handled once the program runs, and so finds it
// running. kNotStarted fills `why` with the system's reason.
ProgramRun run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd, std::string_view input,
                       int timeout_seconds, const std::function<void()>& waiting, std::string* why,
                       const std::function<bool()>& stopping = {},
                       std::chrono::milliseconds grace = std::chrono::milliseconds(0));

// The two names under which the programs call GNU Wget, on the current drive (with or
// without a drive letter and ".EXE"): the runner starts the configured wget for either.
inline constexpr std::string_view kWgetProgram = "\\VornelInformatica\\Qir\\WGET";
inline constexpr std::string_view kWgetProgram1114 = "\\VornelInformatica\\Qir\\WGET_1_11_4";

// What the exit code `code` of a command means, in words for a console line: wget's own
// codes (0 to 8: 4 a network failure, 8 an error reply of the server, ...) and the
// runner's.
std::string_view exit_meaning(int code);

// Splits a command line as CMD.EXE splits simple arguments: blanks and tabs separate,
// double quotes group (and are dropped). Returns nothing when the line holds a
// character that CMD.EXE would take as an operator or a variable ("&", "|", "<", ">",
// "^" outside quotes, "%" anywhere) or an unbalanced quote.
std::optional<std::vector<std::string>> split_command_words(std::string_view line);

}  // namespace qir::platform
