#include "platform/file_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qir::platform {

FileClaim::Claimed FileClaim::claim(const std::filesystem::path& file, std::string* why) {
  release();
  fd_ = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT || errno == ELOOP) return Claimed::kGone;
    *why = std::strerror(errno);
    return Claimed::kFailed;
  }
  int locked;
  while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int err = errno;
    release();
    if (err == EWOULDBLOCK) return Claimed::kBusy;
    *why = std::strerror(err);
    return Claimed::kFailed;
  }
  // The name must still show this file: the program that held the claim before may
  // have sent and removed it, and a new file may have taken its name since.
  struct stat by_fd {}, by_name {};
  if (::fstat(fd_, &by_fd) != 0 || ::lstat(file.c_str(), &by_name) != 0 || !S_ISREG(by_fd.st_mode) ||
      by_fd.st_dev != by_name.st_dev || by_fd.st_ino != by_name.st_ino) {
    release();
    return Claimed::kGone;
  }
  return Claimed::kDone;
}

void FileClaim::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qir::platform
