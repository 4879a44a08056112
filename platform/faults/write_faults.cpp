/*
 * Puts the process's own write, pwrite, pwrite64, writev, fsync, fdatasync, rename, renameat and
 * renameat2 in front of the C library's. Each wrapper looks up the next definition once, asks
 * fail_fd or fail_rename whether this call must fail, and then either returns -1 with errno set or
 * passes the call on unchanged. Every decision reads one process-wide State under a mutex: watch()
 * sets the folder and zeroes the counts, arm() and arm_kill() choose the kind, ordinal and error,
 * Paused suspends counting, and fail_now counts each step under the folder and fires at most once
 * per arming.
 */
#include "platform/faults/write_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace qir::platform::faults {
namespace {

struct State {
  std::mutex mu;
  bool watching = false;
  // The trailing "/" keeps a prefix match of "/a/b/" from taking "/a/bc/x".
  std::string folder;  // with a trailing "/"
  // One count per Step, indexed by its enum value: kWrite, kSync, kRename.
  int counts[3] = {};
  bool armed = false;
  Step armed_step = Step::kWrite;
  int armed_nth = 0;
  int armed_error = 0;
  bool armed_kill = false;
  // Once set, no further call fails until arm() or watch() clears it.
  bool fired = false;
  // Number of live Paused objects, so they can nest.
  int paused = 0;
};

State& state() {
  // A function-local static is built on first use, so a wrapper reached before main still finds it
  // constructed.
  static State s;
  return s;
}

bool under(const State& s, const std::string& path) { return path.compare(0, s.folder.size(), s.folder) == 0; }

std::string path_of_fd(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink does not add a terminating null, hence the room kept; a failure gives "", which
  // fail_now never fails.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string absolute(int dirfd, const char* path) {
  if (path == nullptr) return {};
  if (path[0] == '/') return path;
  // A relative name is joined to the working folder, or to the folder that `dirfd` is open on.
  std::string base = dirfd == AT_FDCWD ? std::filesystem::current_path().string() : path_of_fd(dirfd);
  return base + "/" + path;
}

// Whether the call, a step of kind `step` on `path` ("" = not known), must fail; then
// errno is set.
bool fail_now(Step step, const std::string& path) {
  State& s = state();
  // Unwatched, the call returns before taking the lock and passes straight through.
  if (!s.watching) return false;
  std::lock_guard lock(s.mu);
  if (s.paused > 0 || path.empty() || !under(s, path)) return false;
  // Counted before the arming is checked, so count() reports every step seen; the pre-increment
  // makes the first step 1, as arm's `nth` counts.
  const int n = ++s.counts[static_cast<int>(step)];
  if (!s.armed || s.fired || step != s.armed_step || n != s.armed_nth) return false;
  s.fired = true;
  // SIGKILL cannot be caught, so the process dies before the real call is made.
  if (s.armed_kill) ::kill(::getpid(), SIGKILL);
  errno = s.armed_error;
  return true;
}

bool fail_fd(Step step, int fd) {
  // Checked before path_of_fd, so no readlink is made for each write while nothing is watched.
  if (!state().watching) return false;
  return fail_now(step, path_of_fd(fd));
}

template <typename Fn>
Fn real(const char* name) {
  // RTLD_NEXT finds the next definition after this library's, the C library's own.
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

const char* step_name(Step step) {
  switch (step) {
    case Step::kWrite: return "write";
    case Step::kSync: return "sync";
    case Step::kRename: return "rename";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

void watch(const std::filesystem::path& folder) {
  State& s = state();
  std::lock_guard lock(s.mu);
  // weakly_canonical resolves links in the existing part, so the prefix compares against the
  // resolved paths that /proc gives; "/tmp/x" becomes "/tmp/x/".
  s.folder = std::filesystem::weakly_canonical(folder).string() + "/";
  for (int& c : s.counts) c = 0;
  s.armed = false;
  s.fired = false;
  s.watching = true;
}

void stop() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.watching = false;
  s.armed = false;
}

void arm(Step step, int nth, int error) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.armed = true;
  s.armed_step = step;
  s.armed_nth = nth;
  s.armed_error = error;
  // arm() clears the kill flag, so arm_kill sets it only after arm returns.
  s.armed_kill = false;
  s.fired = false;
}

void arm_kill(Step step, int nth) {
  arm(step, nth, 0);
  State& s = state();
  std::lock_guard lock(s.mu);
  s.armed_kill = true;
}

int count(Step step) {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.counts[static_cast<int>(step)];
}

bool fired() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.fired;
}

Paused::Paused() {
  State& s = state();
  std::lock_guard lock(s.mu);
  ++s.paused;
}

Paused::~Paused() {
  State& s = state();
  std::lock_guard lock(s.mu);
  --s.paused;
}

}  // namespace qir::platform::faults

// The C library's calls, in front of it.
using namespace qir::platform::faults;

namespace {

// The rename family: the step lies where the name arrives.
bool fail_rename(int to_dir, const char* to) { return state().watching && fail_now(Step::kRename, absolute(to_dir, to)); }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  // The lookup is made once, on the first call; static initialization is thread-safe in the
  // language.
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return fail_fd(Step::kWrite, fd) ? -1 : next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return fail_fd(Step::kWrite, fd) ? -1 : next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return fail_fd(Step::kWrite, fd) ? -1 : next(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return fail_fd(Step::kWrite, fd) ? -1 : next(fd, iov, count);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  return fail_fd(Step::kSync, fd) ? -1 : next(fd);
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  return fail_fd(Step::kSync, fd) ? -1 : next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  // A relative target of rename is taken against the working folder.
  return fail_rename(AT_FDCWD, to) ? -1 : next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  return fail_rename(to_dir, to) ? -1 : next(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return fail_rename(to_dir, to) ? -1 : next(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
