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

// Starts `args` (no shell), waits until it has printed `ready` on standard output,
// sends it `sig`, and returns its wait status.
int run_until_signal(const std::vector<std::string>& args, const std::string& ready, int sig);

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
