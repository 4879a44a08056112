// The write recorder: a library preloaded (LD_PRELOAD) into a job's program, and so
// into every program it starts (wget), that writes the write log (write_log.h) of every
// call that changes a file or folder under a root: opens, writes, resizes, syncs,
// renames, links, removals, new folders. Each call is passed on to the C library
// unchanged; the entry is written after it, only when it succeeded.
//
//   QIR_RECORD_LOG    the log file (appended to, by every process)
//   QIR_RECORD_ROOT   the root; calls on other paths are not recorded
//   QIR_RECORD_PLANT  a planted fault, for the trials' own test: "late:NAME" records the
//                     writes and syncs of each file whose name ends with NAME one synced
//                     write late: as made when the program writes to the file again
//                     after their sync (or ends), not when it made them (it did): the
//                     log then shows a program that makes what a journal entry
//                     announces before the entry itself
//
// The C library's buffered files (stdio) write through calls of its own that no
// preloaded library sees; their bytes are recorded at each fflush and fclose (and at
// the fsync of their file) as the writes that make the file what it now holds. A file
// opened by a call that is not seen (a library's own open) is recorded, with its whole
// content, at its first write or sync.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/trials/write_log.h"

namespace {

using qir::e2e::write_log::Call;
using qir::e2e::write_log::Head;
namespace wl = qir::e2e::write_log;

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// What an open file descriptor under the root is.
struct Tracked {
  std::uint64_t ino = 0;
  bool sync_writes = false;
  bool append = false;
  bool planted = false;  // its writes and syncs are recorded late
};

// A stdio stream writing a file under the root: what the log says the file holds.
struct Stream {
  std::uint64_t ino = 0;
  std::string shadow;
};

struct Recorder {
  std::recursive_mutex mu;
  bool on = false;
  int log = -1;
  std::string root;    // with a trailing "/"
  std::string plant;   // the planted fault's file name ending, or ""
  std::map<int, Tracked> fds;
  std::map<FILE*, Stream> streams;
  std::vector<std::string> held;  // entries of the planted files, one synced write behind
  bool held_synced = false;        // a sync is among them
};

Recorder& recorder();

ssize_t real_write(int fd, const void* buf, size_t n) {
  static auto f = next<ssize_t (*)(int, const void*, size_t)>("write");
  return f(fd, buf, n);
}

// Writes `entry` into the log, stamped with the time now: one write of the whole entry,
// appended, so that the entries of several processes never mix.
void write_entry(std::string& entry) {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t time = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  std::memcpy(entry.data() + offsetof(Head, time), &time, sizeof time);
  const int saved = errno;
  real_write(recorder().log, entry.data(), entry.size());
  errno = saved;
}

// Records the held entries of the planted files, in their order.
void release_held() {
  for (std::string& entry : recorder().held) write_entry(entry);
  recorder().held.clear();
  recorder().held_synced = false;
}

// Records one call; with `hold` (a planted fault), later.
void emit(Call call, std::uint8_t flags, std::uint64_t ino, std::int64_t at, std::string_view path,
          std::string_view path2 = {}, std::string_view data = {}, bool hold = false) {
  Recorder& r = recorder();
  if (!r.on) return;
  Head h{};
  h.size = static_cast<std::uint32_t>(sizeof h + path.size() + path2.size() + data.size());
  h.call = call;
  h.flags = flags;
  h.pid = ::getpid();
  h.path_size = static_cast<std::uint32_t>(path.size());
  h.path2_size = static_cast<std::uint32_t>(path2.size());
  h.ino = ino;
  h.at = at;
  std::string entry(reinterpret_cast<const char*>(&h), sizeof h);
  entry.append(path).append(path2).append(data);
  if (!hold) {
    write_entry(entry);
    return;
  }
  // The planted file's writes and syncs go into the log one synced write late: those
  // held come out when the program writes to the file again after their sync.
  if (call == Call::kWrite && r.held_synced) release_held();
  r.held.push_back(std::move(entry));
  r.held_synced = r.held_synced || call == Call::kSync;
}


// The whole content of the file open as `fd`, also when it is open for writing only.
std::string read_all(int fd) {
  static auto open = next<int (*)(const char*, int, ...)>("open");
  static auto close = next<int (*)(int)>("close");
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int in = open(link, O_RDONLY | O_CLOEXEC);
  if (in < 0) return {};
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(in, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  close(in);
  return out;
}

std::string fd_path(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// `path` made absolute and plain ("." and ".." taken out), as seen from `dirfd`.
std::string absolute(int dirfd, const char* path) {
  if (path == nullptr) return {};
  std::string base;
  if (path[0] != '/') {
    if (dirfd == AT_FDCWD) {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
      base = cwd;
    } else {
      base = fd_path(dirfd);
    }
    base += "/";
  }
  return std::filesystem::path(base + path).lexically_normal().string();
}

// The path relative to the root, or "" when it lies outside.
std::string relative(const std::string& absolute_path) {
  Recorder& r = recorder();
  if (!r.on || absolute_path.compare(0, r.root.size(), r.root) != 0) return {};
  std::string rel = absolute_path.substr(r.root.size());
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  return rel;
}

bool planted(const std::string& rel) {
  const std::string& p = recorder().plant;
  return !p.empty() && rel.size() >= p.size() && rel.compare(rel.size() - p.size(), p.size(), p) == 0;
}

// Records that `fd` is open on `rel`, with the open's flags.
void note_open(int fd, const std::string& rel, std::uint8_t flags, int oflags, std::string_view found = {}) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) flags |= wl::kFolder;
  if (oflags & (O_SYNC | O_DSYNC)) flags |= wl::kSyncWrites;
  emit(Call::kOpen, flags, st.st_ino, 0, rel, {}, found);
  recorder().fds[fd] = Tracked{st.st_ino, (oflags & (O_SYNC | O_DSYNC)) != 0, (oflags & O_APPEND) != 0, planted(rel)};
}

// The tracking of `fd` when it is open on a file under the root: as noted at its open,
// or (opened by a call not seen) noted now with its content. Null otherwise.
Tracked* tracked(int fd) {
  Recorder& r = recorder();
  if (!r.on || fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) return nullptr;
  const auto it = r.fds.find(fd);
  if (it != r.fds.end() && it->second.ino == st.st_ino) return &it->second;
  if (it != r.fds.end()) r.fds.erase(it);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return nullptr;
  const std::string rel = relative(fd_path(fd));
  if (rel.empty()) return nullptr;
  const int oflags = ::fcntl(fd, F_GETFL);
  note_open(fd, rel, wl::kFound, oflags, S_ISREG(st.st_mode) ? read_all(fd) : std::string());
  return &r.fds[fd];
}

// Records what a stdio stream's file now holds beyond what the log gave it.
void record_stream(FILE* f) {
  Recorder& r = recorder();
  const auto it = r.streams.find(f);
  if (it == r.streams.end()) return;
  const int fd = ::fileno(f);
  if (!tracked(fd)) return;
  const std::string now = read_all(fd);
  std::string& was = it->second.shadow;
  std::size_t at = 0;
  while (at < now.size()) {
    if (at < was.size() && now[at] == was[at]) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < now.size() && !(end < was.size() && now[end] == was[end])) ++end;
    emit(Call::kWrite, 0, it->second.ino, static_cast<std::int64_t>(at), {}, {}, std::string_view(now).substr(at, end - at));
    at = end;
  }
  if (now.size() < was.size()) emit(Call::kResize, 0, it->second.ino, static_cast<std::int64_t>(now.size()), {});
  was = now;
}

void note_stream(FILE* f) {
  Recorder& r = recorder();
  if (f == nullptr) return;
  const int fd = ::fileno(f);
  Tracked* t = tracked(fd);
  if (t == nullptr) return;
  r.streams[f] = Stream{t->ino, read_all(fd)};
}

// The write of `n` bytes at `at` through `fd`, after it was made.
void note_write(int fd, std::int64_t at, const void* buf, ssize_t n) {
  if (n <= 0) return;
  Tracked* t = tracked(fd);
  if (t == nullptr) return;
  emit(Call::kWrite, 0, t->ino, at, {}, {}, std::string_view(static_cast<const char*>(buf), static_cast<std::size_t>(n)),
       t->planted);
  if (t->sync_writes) emit(Call::kSync, 0, t->ino, 0, {}, {}, {}, t->planted);
}

// Where a write through `fd` without an offset lands.
std::int64_t write_offset(int fd) {
  const auto it = recorder().fds.find(fd);
  if (it != recorder().fds.end() && it->second.append) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : 0;
  }
  return ::lseek(fd, 0, SEEK_CUR);
}

bool exists(int dirfd, const char* path) {
  struct stat st;
  return ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

template <typename Open>
int recorded_open(int dirfd, const char* path, int flags, Open&& open) {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const std::string rel = r.on ? relative(absolute(dirfd, path)) : std::string();
  const bool existed = !rel.empty() && exists(dirfd, path);
  const int fd = open();
  if (fd >= 0 && !rel.empty()) {
    std::uint8_t f = 0;
    if ((flags & O_CREAT) && !existed) f |= wl::kCreated;
    if ((flags & O_TRUNC) && existed && (flags & O_ACCMODE) != O_RDONLY) f |= wl::kTruncated;
    note_open(fd, rel, f, flags);
  }
  return fd;
}

std::uint8_t stdio_flags(const char* mode, bool existed) {
  std::uint8_t f = 0;
  if ((mode[0] == 'w' || mode[0] == 'a') && !existed) f |= wl::kCreated;
  if (mode[0] == 'w' && existed) f |= wl::kTruncated;
  return f;
}

FILE* recorded_fopen(const char* path, const char* mode, FILE* (*open)(const char*, const char*)) {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const std::string rel = r.on ? relative(absolute(AT_FDCWD, path)) : std::string();
  const bool existed = !rel.empty() && exists(AT_FDCWD, path);
  FILE* f = open(path, mode);
  if (f != nullptr && !rel.empty()) {
    note_open(::fileno(f), rel, stdio_flags(mode, existed), mode[0] == 'a' ? O_APPEND : 0);
    if (mode[0] != 'r' || std::strchr(mode, '+')) note_stream(f);
  }
  return f;
}

int recorded_mkstemp(char* tmpl, int fd) {
  if (fd < 0) return fd;
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const std::string rel = r.on ? relative(absolute(AT_FDCWD, tmpl)) : std::string();
  if (!rel.empty()) note_open(fd, rel, wl::kCreated, 0);
  return fd;
}

void recorded_sync(int fd, int rc) {
  if (rc != 0) return;
  Tracked* t = tracked(fd);
  if (t == nullptr) return;
  emit(Call::kSync, 0, t->ino, 0, {}, {}, {}, t->planted);
}

void recorded_resize(int fd, off_t size) {
  Tracked* t = tracked(fd);
  if (t != nullptr) emit(Call::kResize, 0, t->ino, size, {}, {}, {}, t->planted);
}

// An allocation that grows the file: its new size, else -1.
off_t grown_size(int fd, int mode, off_t at, off_t len) {
  struct stat st;
  if ((mode & FALLOC_FL_KEEP_SIZE) || ::fstat(fd, &st) != 0 || at + len <= st.st_size) return -1;
  return at + len;
}

Recorder& recorder() {
  static Recorder* r = [] {
    auto* rec = new Recorder;
    const char* log = ::getenv("QIR_RECORD_LOG");
    const char* root = ::getenv("QIR_RECORD_ROOT");
    if (log != nullptr && root != nullptr) {
      static auto open = next<int (*)(const char*, int, ...)>("open");
      rec->log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      rec->root = std::filesystem::path(root).lexically_normal().string();
      if (rec->root.back() != '/') rec->root += "/";
      if (const char* plant = ::getenv("QIR_RECORD_PLANT"); plant != nullptr && std::strncmp(plant, "late:", 5) == 0)
        rec->plant = plant + 5;
      rec->on = rec->log >= 0;
    }
    return rec;
  }();
  return *r;
}

__attribute__((constructor)) void started() {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  std::string cmdline;
  if (FILE* f = ::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    cmdline.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    ::fclose(f);
  }
  emit(Call::kStart, 0, 0, 0, {}, {}, cmdline);
}

__attribute__((destructor)) void ended() {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  for (auto& [f, stream] : r.streams) record_stream(f);
  release_held();
  emit(Call::kExit, 0, 0, 0, {});
}

std::string gather(const struct iovec* iov, int count, ssize_t n) {
  std::string data;
  for (int i = 0; i < count && static_cast<ssize_t>(data.size()) < n; ++i)
    data.append(static_cast<const char*>(iov[i].iov_base),
                std::min<std::size_t>(iov[i].iov_len, static_cast<std::size_t>(n) - data.size()));
  return data;
}
template <typename Rename>
int recorded_rename(int from_dir, const char* from, int to_dir, const char* to, Rename&& rename, Call call = Call::kRename) {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const std::string a = r.on ? relative(absolute(from_dir, from)) : std::string();
  const std::string b = r.on ? relative(absolute(to_dir, to)) : std::string();
  const int rc = rename();
  if (rc == 0 && (!a.empty() || !b.empty())) emit(call, 0, 0, 0, a, b);
  return rc;
}

template <typename Remove>
int recorded_unlink(int dirfd, const char* path, Remove&& remove) {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const std::string rel = r.on ? relative(absolute(dirfd, path)) : std::string();
  const int rc = remove();
  if (rc == 0 && !rel.empty()) emit(Call::kUnlink, 0, 0, 0, rel);
  return rc;
}

int mode_arg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0; }

}  // namespace

extern "C" {

#define QIR_OPEN(name)                                                                       \
  int name(const char* path, int flags, ...) {                                               \
    va_list ap;                                                                              \
    va_start(ap, flags);                                                                     \
    const int mode = mode_arg(flags, ap);                                                    \
    va_end(ap);                                                                              \
    static auto f = next<int (*)(const char*, int, ...)>(#name);                             \
    return recorded_open(AT_FDCWD, path, flags, [&] { return f(path, flags, mode); });       \
  }
#define QIR_OPENAT(name)                                                                     \
  int name(int dirfd, const char* path, int flags, ...) {                                    \
    va_list ap;                                                                              \
    va_start(ap, flags);                                                                     \
    const int mode = mode_arg(flags, ap);                                                    \
    va_end(ap);                                                                              \
    static auto f = next<int (*)(int, const char*, int, ...)>(#name);                        \
    return recorded_open(dirfd, path, flags, [&] { return f(dirfd, path, flags, mode); });   \
  }
QIR_OPEN(open)
QIR_OPEN(open64)
QIR_OPENAT(openat)
QIR_OPENAT(openat64)

int __open_2(const char* path, int flags) {
  static auto f = next<int (*)(const char*, int)>("__open_2");
  return recorded_open(AT_FDCWD, path, flags, [&] { return f(path, flags); });
}
int __open64_2(const char* path, int flags) {
  static auto f = next<int (*)(const char*, int)>("__open64_2");
  return recorded_open(AT_FDCWD, path, flags, [&] { return f(path, flags); });
}
int __openat_2(int dirfd, const char* path, int flags) {
  static auto f = next<int (*)(int, const char*, int)>("__openat_2");
  return recorded_open(dirfd, path, flags, [&] { return f(dirfd, path, flags); });
}
int creat(const char* path, mode_t mode) {
  static auto f = next<int (*)(const char*, mode_t)>("creat");
  return recorded_open(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return f(path, mode); });
}

int mkstemp(char* tmpl) {
  static auto f = next<int (*)(char*)>("mkstemp");
  return recorded_mkstemp(tmpl, f(tmpl));
}
int mkostemp(char* tmpl, int flags) {
  static auto f = next<int (*)(char*, int)>("mkostemp");
  return recorded_mkstemp(tmpl, f(tmpl, flags));
}
int mkstemps(char* tmpl, int suffix) {
  static auto f = next<int (*)(char*, int)>("mkstemps");
  return recorded_mkstemp(tmpl, f(tmpl, suffix));
}
int mkostemps(char* tmpl, int suffix, int flags) {
  static auto f = next<int (*)(char*, int, int)>("mkostemps");
  return recorded_mkstemp(tmpl, f(tmpl, suffix, flags));
}

FILE* fopen(const char* path, const char* mode) {
  static auto f = next<FILE* (*)(const char*, const char*)>("fopen");
  return recorded_fopen(path, mode, f);
}
FILE* fopen64(const char* path, const char* mode) {
  static auto f = next<FILE* (*)(const char*, const char*)>("fopen64");
  return recorded_fopen(path, mode, f);
}
FILE* fdopen(int fd, const char* mode) {
  static auto f = next<FILE* (*)(int, const char*)>("fdopen");
  FILE* stream = f(fd, mode);
  std::lock_guard lock(recorder().mu);
  if (stream != nullptr && (mode[0] != 'r' || std::strchr(mode, '+'))) note_stream(stream);
  return stream;
}
int fflush(FILE* stream) {
  static auto f = next<int (*)(FILE*)>("fflush");
  const int rc = f(stream);
  std::lock_guard lock(recorder().mu);
  if (stream != nullptr)
    record_stream(stream);
  else
    for (auto& [s, shadow] : recorder().streams) record_stream(s);
  return rc;
}
int fclose(FILE* stream) {
  static auto flush = next<int (*)(FILE*)>("fflush");
  static auto f = next<int (*)(FILE*)>("fclose");
  Recorder& r = recorder();
  {
    std::lock_guard lock(r.mu);
    if (r.streams.count(stream)) {
      flush(stream);
      record_stream(stream);
      r.streams.erase(stream);
    }
    r.fds.erase(::fileno(stream));
  }
  return f(stream);
}

ssize_t write(int fd, const void* buf, size_t n) {
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const bool watched = r.on && tracked(fd) != nullptr;
  const std::int64_t at = watched ? write_offset(fd) : 0;
  const ssize_t done = real_write(fd, buf, n);
  if (watched) note_write(fd, at, buf, done);
  return done;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto f = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  std::lock_guard lock(recorder().mu);
  const ssize_t done = f(fd, buf, n, at);
  note_write(fd, at, buf, done);
  return done;
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static auto f = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  std::lock_guard lock(recorder().mu);
  const ssize_t done = f(fd, buf, n, at);
  note_write(fd, at, buf, done);
  return done;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto f = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const bool watched = r.on && tracked(fd) != nullptr;
  const std::int64_t at = watched ? write_offset(fd) : 0;
  const ssize_t done = f(fd, iov, count);
  if (watched && done > 0) {
    const std::string data = gather(iov, count, done);
    note_write(fd, at, data.data(), done);
  }
  return done;
}
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
  static auto f = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  std::lock_guard lock(recorder().mu);
  const ssize_t done = f(fd, iov, count, at);
  if (done > 0) {
    const std::string data = gather(iov, count, done);
    note_write(fd, at, data.data(), done);
  }
  return done;
}

int ftruncate(int fd, off_t size) {
  static auto f = next<int (*)(int, off_t)>("ftruncate");
  std::lock_guard lock(recorder().mu);
  const int rc = f(fd, size);
  if (rc == 0) recorded_resize(fd, size);
  return rc;
}
int ftruncate64(int fd, off_t size) {
  static auto f = next<int (*)(int, off_t)>("ftruncate64");
  std::lock_guard lock(recorder().mu);
  const int rc = f(fd, size);
  if (rc == 0) recorded_resize(fd, size);
  return rc;
}
int fallocate(int fd, int mode, off_t at, off_t len) {
  static auto f = next<int (*)(int, int, off_t, off_t)>("fallocate");
  std::lock_guard lock(recorder().mu);
  const off_t grown = grown_size(fd, mode, at, len);
  const int rc = f(fd, mode, at, len);
  if (rc == 0 && grown >= 0) recorded_resize(fd, grown);
  return rc;
}
int posix_fallocate(int fd, off_t at, off_t len) {
  static auto f = next<int (*)(int, off_t, off_t)>("posix_fallocate");
  std::lock_guard lock(recorder().mu);
  const off_t grown = grown_size(fd, 0, at, len);
  const int rc = f(fd, at, len);
  if (rc == 0 && grown >= 0) recorded_resize(fd, grown);
  return rc;
}
int posix_fallocate64(int fd, off_t at, off_t len) {
  static auto f = next<int (*)(int, off_t, off_t)>("posix_fallocate64");
  std::lock_guard lock(recorder().mu);
  const off_t grown = grown_size(fd, 0, at, len);
  const int rc = f(fd, at, len);
  if (rc == 0 && grown >= 0) recorded_resize(fd, grown);
  return rc;
}

int fsync(int fd) {
  static auto f = next<int (*)(int)>("fsync");
  std::lock_guard lock(recorder().mu);
  const int rc = f(fd);
  recorded_sync(fd, rc);
  return rc;
}
int fdatasync(int fd) {
  static auto f = next<int (*)(int)>("fdatasync");
  std::lock_guard lock(recorder().mu);
  const int rc = f(fd);
  recorded_sync(fd, rc);
  return rc;
}
void sync() {
  static auto f = next<void (*)()>("sync");
  std::lock_guard lock(recorder().mu);
  f();
  emit(Call::kSyncAll, 0, 0, 0, {});
  release_held();
}
int syncfs(int fd) {
  static auto f = next<int (*)(int)>("syncfs");
  std::lock_guard lock(recorder().mu);
  const int rc = f(fd);
  if (rc == 0) {
    emit(Call::kSyncAll, 0, 0, 0, {});
    release_held();
  }
  return rc;
}

int close(int fd) {
  static auto f = next<int (*)(int)>("close");
  {
    std::lock_guard lock(recorder().mu);
    recorder().fds.erase(fd);
  }
  return f(fd);
}

int rename(const char* from, const char* to) {
  static auto f = next<int (*)(const char*, const char*)>("rename");
  return recorded_rename(AT_FDCWD, from, AT_FDCWD, to, [&] { return f(from, to); });
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto f = next<int (*)(int, const char*, int, const char*)>("renameat");
  return recorded_rename(from_dir, from, to_dir, to, [&] { return f(from_dir, from, to_dir, to); });
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static auto f = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return recorded_rename(from_dir, from, to_dir, to, [&] { return f(from_dir, from, to_dir, to, flags); });
}
int link(const char* from, const char* to) {
  static auto f = next<int (*)(const char*, const char*)>("link");
  return recorded_rename(AT_FDCWD, from, AT_FDCWD, to, [&] { return f(from, to); }, Call::kLink);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto f = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return recorded_rename(from_dir, from, to_dir, to, [&] { return f(from_dir, from, to_dir, to, flags); }, Call::kLink);
}

int unlink(const char* path) {
  static auto f = next<int (*)(const char*)>("unlink");
  return recorded_unlink(AT_FDCWD, path, [&] { return f(path); });
}
int unlinkat(int dirfd, const char* path, int flags) {
  static auto f = next<int (*)(int, const char*, int)>("unlinkat");
  return recorded_unlink(dirfd, path, [&] { return f(dirfd, path, flags); });
}
int rmdir(const char* path) {
  static auto f = next<int (*)(const char*)>("rmdir");
  return recorded_unlink(AT_FDCWD, path, [&] { return f(path); });
}
int remove(const char* path) {
  static auto f = next<int (*)(const char*)>("remove");
  return recorded_unlink(AT_FDCWD, path, [&] { return f(path); });
}

int mkdir(const char* path, mode_t mode) {
  static auto f = next<int (*)(const char*, mode_t)>("mkdir");
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const int rc = f(path, mode);
  const std::string rel = rc == 0 && r.on ? relative(absolute(AT_FDCWD, path)) : std::string();
  struct stat st;
  if (!rel.empty() && ::stat(path, &st) == 0) emit(Call::kMkdir, 0, st.st_ino, 0, rel);
  return rc;
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  static auto f = next<int (*)(int, const char*, mode_t)>("mkdirat");
  Recorder& r = recorder();
  std::lock_guard lock(r.mu);
  const int rc = f(dirfd, path, mode);
  const std::string rel = rc == 0 && r.on ? relative(absolute(dirfd, path)) : std::string();
  struct stat st;
  if (!rel.empty() && ::fstatat(dirfd, path, &st, 0) == 0) emit(Call::kMkdir, 0, st.st_ino, 0, rel);
  return rc;
}

}  // extern "C"
