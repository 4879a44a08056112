// The programs with their stdout and stderr on a full device: every message and
// console line is dropped, and the program ends as it would have (no SIGABRT).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e_support.h"

extern char** environ;

namespace qir::e2e {
namespace {

// Runs `argv` with stdout and stderr on /dev/full; its exit code (or 128 + signal).
int run_on_full_device(const std::vector<std::string>& argv) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, full, 1);
  posix_spawn_file_actions_adddup2(&fa, full, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(full);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(FullOutput, MessagesThatCannotBeWrittenAreDropped) {
  ScratchFolder root;
  const std::string monitor = bin("MonitorValmeraQIR").string();
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int exit_code;
  };
  const Case cases[] = {
      {"a refused option: its message on stderr", {monitor, "--at", "yesterday"}, 2},
      {"a job whose open checks fail: a console line", {monitor, "--root", root.path().string(), "--job", "01-IMPORTAR"}, 0},
      {"vnl naming a missing file on stderr", {bin("vnl").string(), "dump", (root.path() / "NONE.VNL").string()}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run_on_full_device(c.argv), c.exit_code) << c.what;
}

}  // namespace
}  // namespace qir::e2e
