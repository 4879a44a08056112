#include "platform/locked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "platform/stop.h"

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

// Empties the file and writes `content` from its start; false with errno set on a failure.
bool replace_content(int fd, std::string_view content) {
  return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, content);
}

// Takes the write lock of `length` bytes of the open file `fd` from `start` (0: to the
// end, whatever it grows to), trying until `wait` has passed or `give_up` (when set)
// says true; false with errno set.
bool lock_bytes(int fd, off_t start, off_t length, std::chrono::milliseconds wait,
                const std::function<bool()>& give_up = {}) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR && errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (give_up && give_up()) {
      errno = EAGAIN;
      return false;
    }
    end_if_stopped();  // a wait with no give-up of its own: a stop ends the program (stop.h)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

bool lock_whole_file(int fd, std::chrono::milliseconds wait, const std::function<bool()>& give_up) {
  return lock_bytes(fd, 0, 0, wait, give_up);
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LockedFile::Written LockedFile::write(const fs::path& file, std::string_view content, int wait_seconds,
                                      std::string* why, const std::function<bool()>& give_up) {
  release();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    *why = ec.message();
    return Written::kFailed;
  }
  const RegularFile opened = open_regular(file, O_RDWR | O_CREAT, 0666);
  fd_ = opened.fd;
  if (fd_ < 0) {
    *why = opened.why();
    return Written::kFailed;
  }
  // Another program's run holds the file at most for its command's time-out.
  if (!lock_whole_file(fd_, std::chrono::seconds(wait_seconds), give_up)) {
    const bool busy = errno == EAGAIN || errno == EACCES;
    *why = busy ? "em uso por outro programa" : std::strerror(errno);
    release();
    return busy ? Written::kBusy : Written::kFailed;
  }
  if (!replace_content(fd_, content)) {
    *why = std::strerror(errno);
    release();
    return Written::kFailed;
  }
  return Written::kDone;
}

void LockedFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ByteLock::Taken ByteLock::take(const fs::path& file, std::uint32_t byte, std::chrono::milliseconds wait,
                               std::string* why) {
  release();
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return Taken::kFailed;
  }
  if (lock_bytes(fd_, static_cast<off_t>(byte), 1, wait)) return Taken::kDone;
  const bool busy = errno == EAGAIN || errno == EACCES;
  *why = busy ? "em uso por outro programa" : std::strerror(errno);
  release();
  return busy ? Taken::kBusy : Taken::kFailed;
}

void ByteLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qir::platform
