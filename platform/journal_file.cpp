#include "platform/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/locked_file.h"

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

bool fail(std::string* why) {
  *why = std::strerror(errno);
  return false;
}

}  // namespace

JournalFile::Opened JournalFile::open(const fs::path& file, const fs::path& top, int wait_seconds, std::string* why) {
  close();
  if (!make_durable_folder(file.parent_path(), top, why)) return Opened::kFailed;
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    fail(why);
    return Opened::kFailed;
  }
  if (!lock_whole_file(fd_, std::chrono::seconds(wait_seconds))) {
    const bool busy = errno == EAGAIN || errno == EACCES;
    if (!busy) fail(why);
    close();
    return busy ? Opened::kBusy : Opened::kFailed;
  }
  if (!existed && !sync_folder(file.parent_path())) {
    fail(why);
    close();
    return Opened::kFailed;
  }
  return Opened::kDone;
}

bool JournalFile::read(std::string* content, std::string* why) const {
  content->clear();
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(why);
    if (n == 0) return true;
    content->append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

bool JournalFile::append(std::string_view entry, std::string* why) {
  return (write_all(fd_, entry) && ::fdatasync(fd_) == 0) || fail(why);
}

bool JournalFile::empty(std::string* why) { return (::ftruncate(fd_, 0) == 0 && ::fdatasync(fd_) == 0) || fail(why); }

void JournalFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qir::platform
