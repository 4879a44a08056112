// Helpers of the end-to-end tests: where the built programs are, running a program and
// reading what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing.h"

namespace qir::e2e {

// The build folder (from QIR_BUILD_DIR, set by CTest).
std::filesystem::path build_dir();

// A built program or tool, e.g. bin("vnl") or bin("MonitorValmeraQIR").
std::filesystem::path bin(const std::string& name);

// A new empty folder for one test, removed when the object goes.
using platform::testing::ScratchFolder;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (no shell) with `input` on standard input, waits for it, and returns
// its exit code and output.
RunResult run(const std::vector<std::string>& argv, const std::string& input = {});

// A program started (no shell) with pipes on its standard input and standard error,
// for a test that talks to it while it runs. Killed and waited for when it goes, if
// not finished before.
class Running {
 public:
  explicit Running(const std::vector<std::string>& argv);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Writes `text` to its standard input.
  void tell(std::string_view text);
  // Reads its standard error until it holds `text`; false when the program closed it
  // first, or has not said it within a minute.
  bool wait_for_err(std::string_view text);
  // Closes its standard input, reads the rest of its standard error and waits for its
  // end: its exit code (128 + the signal that ended it).
  int finish();
  const std::string& err() const { return err_; }

 private:
  int pid_ = -1, in_ = -1, from_ = -1;
  std::string err_;
};

// Starts `args` (no shell), waits until it has printed `ready` on standard output,
// sends it `sig`, and returns its wait status.
int run_until_signal(const std::vector<std::string>& args, const std::string& ready, int sig);

// A program started in the background (no shell), nothing on its standard input, its
// standard output read here line by line (or going to the file `out`), its standard
// error going to the file `err`. Killed and reaped when the object goes while it still
// runs.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& argv, const std::filesystem::path& err);
  RunningProgram(const std::vector<std::string>& argv, const std::filesystem::path& out,
                 const std::filesystem::path& err);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // The next line of its standard output; nothing once it has closed it (or when it goes
  // to a file).
  std::optional<std::string> next_line();
  // Waits until it has ended; its wait status, or nothing when `guard` passed first (a
  // guard against a hang, not a measure).
  std::optional<int> wait(std::chrono::seconds guard);

 private:
  void start(const std::vector<std::string>& argv, const std::filesystem::path* out, const std::filesystem::path& err);

  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// The processes whose command line holds `text` (a path that only one test uses).
std::vector<pid_t> processes_naming(std::string_view text);

// True once the process `pid` has ended (or is not there); false when `guard` passed first.
bool ended(pid_t pid, std::chrono::seconds guard);

// Waits until the process `pid` has taken the signal `sig` that was sent to it (it is
// pending no more, so its handler has run or runs now); false when `guard` passed first.
bool signal_taken(pid_t pid, int sig, std::chrono::seconds guard);

// A user that a test runs a program as: its user id, its own group, and the further
// groups it is a member of. None of them need exist in /etc/passwd or /etc/group.
struct TestUser {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;
};

// Whether this test may run programs as other users: it runs as root, and setpriv is there.
bool can_run_as_users();

// `argv` as a command line that runs it as `user` (setpriv: its user and group ids, and
// its groups only), in the test's environment and umask.
std::vector<std::string> as_user(const TestUser& user, const std::vector<std::string>& argv);

// Gives `path`, and everything under it, to the user `uid` and group `gid`.
void give_to(const std::filesystem::path& path, unsigned uid, unsigned gid);

// Removes every entry of the root's temporary folder (C:\VornelInformatica\Temp), as a
// person emptying it by hand: lock files, journals and work files that programs hold
// included; the folder itself stays.
void empty_temp_folder(const std::filesystem::path& root);

// One record of the daily log: the time HHMMSS, a blank, `text` (UTF-8, written in
// Windows-1252) padded or cut to 70 characters, 43 blanks and the line end.
std::string log_record(std::string_view hhmmss, std::string_view text);

// The whole content of a file ("" when missing).
using platform::testing::read_file;

// Every record of every store file in `folder`, as "NAME.VNL/<prime key>" -> record.
std::map<std::string, std::string> store_records(const std::filesystem::path& folder);

// The first store file of `folder` that is not whole (records::check_file), with its
// fault, or "" when every one is.
std::string first_torn_file(const std::filesystem::path& folder);

}  // namespace qir::e2e
