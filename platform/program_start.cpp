#include "platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qir::platform {
namespace {

// In the child, between the fork and the exec: only calls that are safe there. It dies
// with the thread that started it (and ends at once if that is gone already), leads a
// process group of its own, and starts with the default actions of every signal and
// none blocked. A failure before the exec is written to `report` as its errno.
[[noreturn]] void become_program(pid_t parent, const ProgramStart& start, int report) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the caller died before the line above
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &act, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Copies above the standard three first: the caller's own may be closed, and so the
  // input or the output one of them.
  const int in = ::fcntl(start.in, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(start.out, F_DUPFD_CLOEXEC, 3);
  int err = 0;
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(start.cwd) != 0)
    err = errno;
  if (err == 0) {
    ::execve(start.file, start.argv, environ);
    err = errno;
  }
  while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The errno that the child wrote before its exec failed, or 0 once it has started the
// program (the pipe closes at the exec).
int start_failure(int report) {
  int err = 0;
  ssize_t n;
  while ((n = ::read(report, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace

pid_t start_program(const ProgramStart& start, int* err) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *err = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_program(parent, start, report[1]);
  *err = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  ::setpgid(pid, pid);  // as the child does, whichever comes first (a kill of the group may follow at once)
  *err = start_failure(report[0]);
  ::close(report[0]);
  if (*err == 0) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace qir::platform
