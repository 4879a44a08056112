#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qir::platform {

std::string RegularFile::why() const {
  if (error != 0) return std::strerror(error);
  return other_kind ? "not a regular file (a folder, a pipe, a device or a socket)" : "";
}

bool other_than_regular(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

RegularFile open_regular(const std::filesystem::path& file, int flags, mode_t mode) {
  RegularFile out;
  // O_NONBLOCK: a named pipe's open returns at once (for writing without a reader it
  // fails with ENXIO), and so does a device's.
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    out.error = errno;
    // A folder (EISDIR), a pipe without a reader or a socket (ENXIO), a device without
    // its driver (ENODEV, ENXIO): said for what stands there.
    if (out.error != ENOENT && other_than_regular(file)) {
      if (out.error != EISDIR) out.error = 0;  // a folder keeps the system's own words
      out.other_kind = true;
    }
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.other_kind = true;
    if (S_ISDIR(st.st_mode)) out.error = EISDIR;
    return out;
  }
  if ((flags & O_NONBLOCK) == 0) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  out.fd = fd;
  return out;
}

}  // namespace qir::platform
