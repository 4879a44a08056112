// A monitor without --for runs until SIGINT or SIGTERM, which close its main window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/e2e_support.h"

extern char** environ;

namespace qir::e2e {
namespace {

// Starts the program, waits until it has printed `ready`, sends `sig`, and returns its
// wait status.
int run_until_signal(const std::vector<std::string>& args, const std::string& ready, int sig) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) return -1;
  std::string seen;
  char buf[256];
  for (ssize_t n; seen.find(ready) == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<std::size_t>(n));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  return status;
}

TEST(MonitorSignal, SigintAndSigtermCloseTheMainWindowAndEndTheProgram) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchFolder dir;
    const int status = run_until_signal(
        {bin("MonitorTornaviQIR").string(), "--root", dir.path().string()}, "Sistema inicializado ...\n", sig);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace qir::e2e
