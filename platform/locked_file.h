// A small file written whole under an exclusive lock that its writer holds until it
// lets go: two programs that each write the file and then use it take turns, and
// neither uses what the other wrote. The lock is an open-file-description lock on the
// whole file, so it belongs to this object and vanishes when the process ends. Only a
// regular file is written: anything else at its name is refused at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qir::platform {

// Takes the write lock of the whole open file `fd` (an open-file-description lock: it
// belongs to the open file and vanishes with it), trying until `wait` has passed; a stop
// of the program ends it meanwhile (stop.h). False, with errno set (EAGAIN or EACCES:
// another open file holds it).
bool lock_whole_file(int fd, std::chrono::milliseconds wait);

class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile() { release(); }
  LockedFile(LockedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  enum class Written {
    kDone,
    kBusy,    // another open file held the lock for the whole wait
    kFailed,  // the folder or the file could not be made, opened or written: the system's reason in `why`
  };

  // Opens or creates `file` (and its folder), waits up to `wait_seconds` for its lock,
  // and makes `content` the file's whole content. Anything but kDone, with the reason in
  // `why`, when any of this fails; the file is then not held (a file held before is let
  // go first).
  Written write(const std::filesystem::path& file, std::string_view content, int wait_seconds, std::string* why);

  // Lets go of the file: closing it hands back its lock.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qir::platform
