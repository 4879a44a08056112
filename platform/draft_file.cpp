#include "platform/draft_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/durable_file.h"
#include "platform/file_publish.h"
#include "platform/stop.h"

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBufferSize = 1 << 16;  // bytes gathered before a write

// Takes the write lock of the whole file `fd` (an open-file-description lock): at once,
// or, with `wait`, once the one holding it lets go (a stop ends the program meanwhile).
bool hold(int fd, bool wait) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return true;
  if (!wait || (errno != EAGAIN && errno != EACCES)) return false;
  // Only a wait for another holder is ended by a stop: work after a stop (a post's
  // answer, a notice kept) still publishes its files.
  const StopEndsWait waiting;
  while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0)
    if (errno != EINTR) return false;
  return true;
}

// True when `path` still names the open file `fd`, not another one made under that
// name since, nor nothing.
bool still_named(const fs::path& path, int fd) {
  struct stat by_name {}, by_fd {};
  return ::lstat(path.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
         by_name.st_ino == by_fd.st_ino;
}

bool failed(std::string* why, int err) {
  *why = std::strerror(err);
  return false;
}

}  // namespace

DraftFile::Result DraftFile::create(const fs::path& temp, int mode, std::string* why) {
  discard();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == EEXIST) return Result::kTaken;
    failed(why, errno);
    return Result::kFailed;
  }
  // Between the create and the lock, a remover of abandoned drafts may have taken the
  // file for one: it then removes the name, which this writer gives up.
  if (!hold(fd, true)) {
    failed(why, errno);
    ::unlink(temp.c_str());
    ::close(fd);
    return Result::kFailed;
  }
  if (!still_named(temp, fd)) {
    ::close(fd);
    return Result::kTaken;
  }
  fd_ = fd;
  temp_ = temp;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return Result::kDone;
}

bool DraftFile::write(std::string_view bytes, std::string* why) {
  if (fd_ < 0) return failed(why, EBADF);
  buffer_.append(bytes);
  dirty_ = true;
  return buffer_.size() < kBufferSize || flush(why);
}

bool DraftFile::flush(std::string* why) {
  const bool written = write_all(fd_, buffer_);
  buffer_.clear();
  return written || failed(why, errno);
}

bool DraftFile::sync(std::string* why) {
  if (fd_ < 0) return failed(why, EBADF);
  if (!flush(why) || ::fdatasync(fd_) != 0) return failed(why, errno);
  dirty_ = false;
  return true;
}

DraftFile::Result DraftFile::publish(const fs::path& final, std::string* why) {
  if (fd_ < 0) {
    failed(why, EBADF);
    return Result::kFailed;
  }
  if (dirty_ && !sync(why)) return Result::kFailed;
  const Result published = publish_left_draft(temp_, final, why);
  // Published, or gone: a name whose folder sync failed and that could not be taken
  // back is removed with its file.
  if (published == Result::kDone || !still_named(temp_, fd_)) close();
  return published;
}

bool DraftFile::move_to(const fs::path& to, std::string* why) {
  if (fd_ < 0) return failed(why, EBADF);
  if (!rename_no_replace(temp_, to)) return failed(why, errno);
  temp_ = to;
  return true;
}

DraftFile::Result publish_left_draft(const fs::path& draft, const fs::path& final, std::string* why) {
  if (!rename_no_replace(draft, final)) {
    if (errno == EEXIST) return DraftFile::Result::kTaken;
    failed(why, errno);
    return DraftFile::Result::kFailed;
  }
  if (!sync_folder(final.parent_path())) {
    failed(why, errno);
    // The name is taken back; if even that fails, the file goes.
    if (!rename_no_replace(final, draft)) ::unlink(final.c_str());
    return DraftFile::Result::kFailed;
  }
  return DraftFile::Result::kDone;
}

void DraftFile::discard() {
  if (fd_ < 0) return;
  ::unlink(temp_.c_str());  // while still held, so that nobody else takes it for abandoned
  close();
}

void DraftFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  temp_.clear();
  buffer_.clear();
  dirty_ = false;
}

bool remove_abandoned(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && hold(fd, false) && still_named(file, fd) &&
                       ::unlink(file.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace qir::platform
