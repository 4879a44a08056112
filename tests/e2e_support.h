// Helpers of the end-to-end tests: where the built programs are, running a program and
// reading what it printed.
#pragma once

#include <filesystem>
#include <map>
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
