// The check of a store file's pages and records (platform/records/write_check.h) that a
// program's first open makes before it reads, and the first change of each open before
// it writes, timed for the benchmarks that set it beside the work that pays it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/records/indexed_file.h"
#include "platform/records/lock_file.h"
#include "platform/records/write_check.h"

namespace qir::bench {

// The seconds that one check of `file` takes, alone; its fault in `fault` ("" for a
// sound file).
inline double write_check_seconds(const std::filesystem::path& file, std::string& fault) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fault = "the file does not open";
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  fault = records::write_check(fd);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return s;
}

// The seconds that a new program's open of `file` for input takes (a fork of this
// process, which shares none of its open files): with the lock file's note that the
// file is as its last writer left it sound (`noted`: the open skips the walk), or with
// that note taken away first (the open walks the file, as after a change by anything
// but a program of ours). A negative number when the open failed.
inline double first_open_seconds(const std::filesystem::path& file, const records::Attributes& attributes,
                                 bool noted) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(out[0]);
    if (!noted) {
      std::filesystem::path lock_file = file;
      lock_file += ".lck";
      const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
      records::lockfile::Shared* shared = fd >= 0 ? records::lockfile::map_shared(fd) : nullptr;
      if (shared == nullptr) _exit(1);
      shared->sound_txnid = shared->sound_inode = shared->sound_size = shared->sound_mtime = 0;
      records::lockfile::unmap_shared(shared);
      ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    records::IndexedFile f(file, attributes);
    const bool opened = f.open(records::OpenMode::kInput).ok();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double said = opened ? s : -1;
    _exit(::write(out[1], &said, sizeof said) == static_cast<ssize_t>(sizeof said) ? 0 : 1);
  }
  ::close(out[1]);
  double said = -1;
  const bool whole = ::read(out[0], &said, sizeof said) == static_cast<ssize_t>(sizeof said);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : -1;
}

}  // namespace qir::bench
