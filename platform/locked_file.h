// A small file written whole under an exclusive lock that its writer holds until it
// lets go: two programs that each write the file and then use it take turns, and
// neither uses what the other wrote. The lock is an open-file-description lock on the
// whole file, so it belongs to this object and vanishes when the process ends. Only a
// regular file is written: anything else at its name is refused at once.
//
// And a lock on one byte of a file (ByteLock): a file of several locks, each its own
// byte, which a holder takes and lets go on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qir::platform {

// Takes the write lock of the whole open file `fd` (an open-file-description lock: it
// belongs to the open file and vanishes with it), trying until `wait` has passed, or
// until `give_up` (when set) says true; without a `give_up`, a stop of the program ends
// it meanwhile (stop.h). False, with errno set (EAGAIN or EACCES: another open file
// holds it).
bool lock_whole_file(int fd, std::chrono::milliseconds wait, const std::function<bool()>& give_up = {});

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
    kBusy,    // another open file held the lock for the whole wait (or until `give_up` said true)
    kFailed,  // the folder or the file could not be made, opened or written: the system's reason in `why`
  };

  // Opens or creates `file` (and its folder), waits up to `wait_seconds` for its lock,
  // and makes `content` the file's whole content. Anything but kDone, with the reason in
  // `why`, when any of this fails; the file is then not held (a file held before is let
  // go first). `give_up` (when set) is asked between two tries of the wait: once it
  // says true, the wait ends there (a program that stops waits for nobody).
  Written write(const std::filesystem::path& file, std::string_view content, int wait_seconds, std::string* why,
                const std::function<bool()>& give_up = {});

  // Lets go of the file: closing it hands back its lock.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An exclusive lock on one byte of a file: an open-file-description lock, which belongs
// to this object (so two objects of one process exclude each other too) and vanishes
// when the process ends, however it ends. The file holds no data; a lock on a byte past
// its end holds as well.
class ByteLock {
 public:
  enum class Taken {
    kDone,
    kBusy,    // another open file held the byte for the whole wait
    kFailed,  // the file (or its folder) could not be made or opened: the system's reason in `why`
  };

  ByteLock() = default;
  ~ByteLock() { release(); }
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

  // Opens or creates `file` (its mode from the umask, its folder when missing: made by
  // the caller) and waits up to `wait` for the lock of byte `byte`. Anything but kDone
  // leaves nothing held (a lock held before is let go first).
  Taken take(const std::filesystem::path& file, std::uint32_t byte, std::chrono::milliseconds wait, std::string* why);

  // Lets go of the lock.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qir::platform
