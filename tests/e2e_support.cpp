/*
 * Helpers for end-to-end tests that start built programs as child processes and watch them. run
 * spawns a program with all three standard streams piped, feeds it input while draining its output
 * through poll, and returns both outputs with the exit code. RunningProgram and Running keep a
 * child alive so a test can read its stdout by lines, write its stdin, wait for stderr text,
 * signal it and reap it; their destructors kill and reap a child that was not reaped. Other
 * helpers build setpriv command lines, hand file trees to a user, read /proc for processes and
 * pending signals, and read or check the .VNL files of a folder.
 */
#include "tests/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/text.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"

extern char** environ;

namespace qir::e2e {
namespace fs = std::filesystem;

fs::path build_dir() {
  const char* dir = std::getenv("QIR_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

fs::path bin(const std::string& name) {
  // The first folder holding the name wins, so a program in tools/vnl hides one of the same name
  // in programs.
  for (const char* sub : {"tools/vnl", "tools/site-sim", "programs", "bench"}) {
    fs::path p = build_dir() / sub / name;
    if (fs::exists(p)) return p;
  }
  throw std::runtime_error("not built: " + name);
}

namespace {
constexpr const char* kSetpriv = "/usr/bin/setpriv";
}  // namespace

// setpriv can change real user and group ids only with privilege, so both an effective uid of 0
// and an executable setpriv are required.
bool can_run_as_users() { return ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0; }

std::vector<std::string> as_user(const TestUser& user, const std::vector<std::string>& argv) {
  std::string groups;
  // Joined with commas, e.g. groups {10, 20} give "--groups=10,20".
  for (const unsigned g : user.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
  // With no groups, --clear-groups drops the supplementary groups rather than keeping the
  // caller's; "--" ends setpriv's options so flags in argv reach the program.
  std::vector<std::string> out{kSetpriv, "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                               groups.empty() ? "--clear-groups" : "--groups=" + groups, "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void give_to(const fs::path& path, unsigned uid, unsigned gid) {
  // lchown changes a symlink itself, and symlink_status keeps a symlink to a directory from being
  // descended into.
  if (::lchown(path.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give away " + path.string());
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& e : fs::recursive_directory_iterator(path))
    if (::lchown(e.path().c_str(), uid, gid) != 0) throw std::runtime_error("cannot give away " + e.path().string());
}

void empty_temp_folder(const fs::path& root) {
  const fs::path temp = root / "C" / "VornelInformatica" / "Temp";
  // Empties the folder but keeps it; directory_iterator throws if the folder is missing.
  for (const auto& e : fs::directory_iterator(temp)) fs::remove_all(e.path());
}

// The text is cut or space-padded to exactly 70 bytes after cp1252; a six-character time then
// gives 6 + 1 + 70 + 43 + 1 = 121 bytes.
std::string log_record(std::string_view hhmmss, std::string_view text) {
  std::string t = cp1252(text);
  t.resize(70, ' ');
  return std::string(hhmmss) + " " + t + std::string(43, ' ') + "\n";
}

RunResult run(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child clear
  // copies on 0, 1 and 2.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // args[0] is used as a path, with no PATH search.
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copies of the child's ends, or reads would never see end-of-file
  // after the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  RunResult r;
  std::size_t written = 0;
  // With no input the child gets end-of-file on stdin at once.
  if (input.empty()) close(in[1]);
  bool in_open = !input.empty();
  // poll ignores an fd of -1, which is how finished streams drop out.
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
  int open_outputs = 2;
  char buf[65536];
  while (open_outputs > 0 || in_open) {
    if (poll(fds, 3, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so a closed pipe is read once more, returns 0 and is counted as
      // closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_outputs;
        } else {
          (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    // Writing only when poll says the pipe has room, and in the same loop as reading, keeps a
    // child blocked on a full stdout pipe from deadlocking the parent's write.
    if (in_open && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write, e.g. after the child closed its stdin, stops feeding the rest of the
      // input.
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        in_open = false;
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGKILL (9) gives 128 + 9 = 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

namespace {

// Waits for `pid` to end, at most `guard` (its pidfd, else its /proc entry); true once ended.
bool await_end(pid_t pid, std::chrono::seconds guard) {
  // A pidfd becomes readable when the process ends; ESRCH means it is already gone and counts as
  // ended.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int n;
  // Retried on EINTR; n is 1 when the process ended and 0 when the guard ran out.
  while ((n = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(guard).count()))) < 0 && errno == EINTR) {
  }
  close(fd);
  return n == 1;
}

// The signals pending for the process `pid` (its own and its threads' shared), as a mask;
// nothing once it has ended (a process that a signal ended may still show it pending
// until it is reaped).
std::optional<unsigned long long> pending_signals(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
  if (!in) return std::nullopt;
  unsigned long long mask = 0;
  for (std::string line; std::getline(in, line);) {
    // A zombie (Z) or dead (X) state counts as ended, since a signal that ended it may still show
    // as pending.
    if (line.starts_with("State:") && line.find_first_of("ZX", 6) != std::string::npos) return std::nullopt;
    // Both fields are hex masks in which signal n is bit n - 1.
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) mask |= std::stoull(line.substr(7), nullptr, 16);
  }
  return mask;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const fs::path& err) { start(argv, nullptr, err); }

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  start(argv, &out, err);
}

void RunningProgram::start(const std::vector<std::string>& argv, const fs::path* out_file, const fs::path& err) {
  int out[2] = {-1, -1};
  if (out_file == nullptr && pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdin is /dev/null.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_file == nullptr)
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, out_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (out[1] >= 0) close(out[1]);
  // out_ stays -1 when stdout goes to a file, so next_line then returns nothing.
  out_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

// Kills and reaps the child unless wait has already reaped it.
RunningProgram::~RunningProgram() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void RunningProgram::signal(int sig) const { kill(pid_, sig); }

std::optional<std::string> RunningProgram::next_line() {
  if (out_ < 0) return std::nullopt;
  std::string line;
  char c;
  ssize_t n;
  // Reads one byte at a time so nothing past the newline is taken from the pipe; EINTR is retried.
  while ((n = read(out_, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
    if (n != 1) continue;
    if (c == '\n') return line;
    line += c;
  }
  // At end-of-file a last line without a newline is still returned; only an empty rest gives
  // nothing.
  if (line.empty()) return std::nullopt;
  return line;
}

// The status is cached so later calls return it again; on timeout the child is left running and
// unreaped.
std::optional<int> RunningProgram::wait(std::chrono::seconds guard) {
  if (!ended_) {
    if (!await_end(pid_, guard)) return std::nullopt;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    status_ = status;
  }
  return status_;
}

std::vector<pid_t> processes_naming(std::string_view text) {
  std::vector<pid_t> found;
  std::error_code ec;
  // On an error opening /proc, ec is set and the list stays empty.
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::ostringstream words;
    words << in.rdbuf();
    // cmdline holds the arguments separated by NUL bytes; the search is a plain substring over
    // those raw bytes, and the test process itself is left out.
    if (words.str().find(text) != std::string::npos && std::stoi(name) != getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

bool ended(pid_t pid, std::chrono::seconds guard) { return await_end(pid, guard); }

bool signal_taken(pid_t pid, int sig, std::chrono::seconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  // Signal n is bit n - 1, e.g. SIGTERM (15) is 1 << 14.
  const unsigned long long bit = 1ULL << (sig - 1);
  while (std::chrono::steady_clock::now() < until) {
    const auto pending = pending_signals(pid);
    if (!pending) return false;
    // True as soon as the signal is not pending; false if the process ended or the guard ran out
    // first.
    if ((*pending & bit) == 0) return true;
    std::this_thread::yield();
  }
  return false;
}

// Keys are the file name, a slash and the record's prime key; files whose attributes or opening
// fail are skipped.
std::map<std::string, std::string> store_records(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".VNL") continue;
    records::Attributes a;
    if (!records::read_attributes(e.path(), a).ok()) continue;
    records::IndexedFile f(e.path(), a);
    if (!f.open(records::OpenMode::kInput).ok()) continue;
    // The buffer is one record long, reused for each read_next.
    std::string area(a.record_length, '\0');
    if (f.start(area).ok())
      while (f.read_next(area).ok()) out[e.path().filename().string() + "/" + std::string(a.prime.in(area))] = area;
  }
  return out;
}

// Returns "NAME: fault" for the first .VNL file in directory order that fails check_file, or an
// empty string when all pass.
std::string first_torn_file(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".VNL") continue;
    const records::FileCheck c = records::check_file(e.path());
    if (!c.ok()) return e.path().filename().string() + ": " + c.fault;
  }
  return {};
}

// Only stdin and stderr are piped; stdout stays the test's own.
Running::Running(const std::vector<std::string>& argv) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(err[1]);
  in_ = in[1];
  from_ = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  // pid_ is set only after a successful start.
  pid_ = pid;
}

Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  close(from_);
}

// Loops because write may take only part of the text; a failed write means the child has closed
// its stdin.
void Running::tell(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(in_, text.data(), text.size());
    if (n <= 0) throw std::runtime_error("the program's input is closed");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Searches all stderr gathered so far, so text that arrived before the call also counts.
bool Running::wait_for_err(std::string_view text) {
  // A bound for a test whose program would otherwise never say it: it fails, not hangs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[4096];
  while (err_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{from_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return false;
    err_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Closing stdin first lets a child that reads to end-of-file finish; stderr is drained before
// waitpid so a full pipe cannot block the child.
int Running::finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  char buf[4096];
  for (ssize_t n; (n = read(from_, buf, sizeof buf)) > 0;) err_.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads stdout until the ready text appears or the pipe ends, then sends sig and returns the raw
// wait status, or -1 if it could not start.
int run_until_signal(const std::vector<std::string>& args, const std::string& ready, int sig) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // The pipe has no O_CLOEXEC here, so the child closes its copy of the read end explicitly.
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

}  // namespace qir::e2e
