// The programs with their stdout and stderr on a full device, or on a pipe that nobody
// reads any more (`| head -1`): every message and console line is dropped, and the
// program goes on and ends as it would have (no SIGABRT, no SIGPIPE).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e_support.h"

extern char** environ;

namespace qir::e2e {
namespace {

// Runs `argv` with stdout and stderr on `output` (which this closes); its exit code
// (or 128 + signal). The program starts with every signal at its default action.
int run_with_output(const std::vector<std::string>& argv, int output) {
  if (output < 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, output, 1);
  posix_spawn_file_actions_adddup2(&fa, output, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(output);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

int full_device() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

// The writing end of a pipe whose reading end is closed: every write fails with EPIPE
// (and raises SIGPIPE).
int closed_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[0]);
  return ends[1];
}

TEST(FullOutput, MessagesThatCannotBeWrittenAreDropped) {
  ScratchFolder root;
  const std::string monitor = bin("MonitorValmeraQIR").string();
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int exit_code;
    bool program;  // a program (a tool such as vnl ends at a closed pipe, as cat does)
  };
  const Case cases[] = {
      {"a refused option: its message on stderr", {monitor, "--at", "yesterday"}, 2, true},
      {"a job whose open checks fail: a console line", {monitor, "--root", root.path().string(), "--job", "01-IMPORTAR"}, 0, true},
      {"vnl naming a missing file on stderr", {bin("vnl").string(), "dump", (root.path() / "NONE.VNL").string()}, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_with_output(c.argv, full_device()), c.exit_code) << c.what << " on a full device";
    if (c.program) {
      EXPECT_EQ(run_with_output(c.argv, closed_pipe()), c.exit_code) << c.what << " on a closed pipe";
    }
  }
}

// The monitor's console piped into a reader that has gone: the schedule runs on after
// the first console line that cannot be written, as its daily log shows.
TEST(FullOutput, AMonitorWhoseConsoleReaderHasGoneRunsItsSchedule) {
  ScratchFolder root;
  EXPECT_EQ(run_with_output({bin("MonitorValmeraQIR").string(), "--root", root.path().string(), "--at",
                             "2026-03-02T07:58:00", "--for", "13m"},
                            closed_pipe()),
            0);
  const std::string log = read_file(root.path() / "C/VornelInformatica/Logs/LOGCRM_20260302.txt");
  EXPECT_NE(log.find(log_record("080014", "08:00 - Cadastro - Geral ...")), std::string::npos) << log;
  EXPECT_NE(log.find(log_record("081004", "08:10 - Vendas - Gerar ...")), std::string::npos) << log;
}

}  // namespace
}  // namespace qir::e2e
