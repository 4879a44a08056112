// A folder on a small disk of its own, for the end-to-end tests of a full disk: a memory
// disk mounted there (as root, as CI runs), or, where mounting is refused, files that
// the program may not grow past a size (RLIMIT_FSIZE).
#pragma once

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace qir::e2e {

// The store folder on a memory disk of its own (as root, as CI runs), or, where mounting
// is refused, files that the program may not grow past a size (RLIMIT_FSIZE).
class SmallStore {
 public:
  explicit SmallStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~SmallStore() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallStore(const SmallStore&) = delete;
  SmallStore& operator=(const SmallStore&) = delete;

  // Whether the memory disk is mounted (else the files' size is limited instead).
  bool mounted() const { return mounted_; }

  // From now on, `room` bytes can be added to what the folder holds.
  void leave_room(std::uintmax_t room) {
    if (mounted_) {
      struct statvfs v{};
      ASSERT_EQ(::statvfs(folder_.c_str(), &v), 0);
      const std::uintmax_t used = static_cast<std::uintmax_t>(v.f_blocks - v.f_bfree) * v.f_frsize;
      ASSERT_EQ(remount(used + room), 0);
    } else {
      std::uintmax_t largest = 0;
      for (const auto& e : std::filesystem::directory_iterator(folder_)) largest = std::max(largest, e.file_size());
      limit_ = largest + room;
    }
  }
  // Room for everything again.
  void grow() {
    if (mounted_) {
      ASSERT_EQ(remount(64 << 20), 0);
    }
    limit_ = 0;
  }
  // Runs `argv` as run() does (with `input`), on the small disk.
  RunResult run_on_it(const std::vector<std::string>& argv, const std::string& input = {}) {
    if (limit_ == 0) return run(argv, input);
    // The program inherits the limit, and SIGXFSZ ignored: a write past it fails (EFBIG).
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = limit_;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    RunResult r = run(argv, input);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    return r;
  }

 private:
  int remount(std::uintmax_t bytes) {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, fmt::format("size={}", bytes).c_str());
  }
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::uintmax_t limit_ = 0;
};

}  // namespace qir::e2e
