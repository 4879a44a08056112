/*
 * Implements the journal file on POSIX calls: opening with or without a whole-file lock, bounded
 * reading, appending with immediate or deferred fdatasync, truncating, and re-linking a held file
 * whose name was lost. One descriptor, fd_, is shared by every method, and close() resets it with
 * the dirty flag and both paths. open() and open_unheld() must precede the writers; top_ stays
 * empty after open_unheld(), and keep_name() reads that as "no hold to carry over".
 */
#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/locked_file.h"
#include "platform/regular_file.h"

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

// Copies errno's text into `why` and returns false, so a failing system call can end an `ok ||
// fail(why)` chain.
bool fail(std::string* why) {
  *why = std::strerror(errno);
  return false;
}

}  // namespace

bool JournalFile::open_file(const fs::path& file, mode_t mode, std::string* why) {
  const RegularFile opened = open_regular(file, O_RDWR | O_CREAT | O_APPEND, mode);
  fd_ = opened.fd;
  if (fd_ < 0) *why = opened.why();
  return fd_ >= 0;
}

JournalFile::Opened JournalFile::open(const fs::path& file, const fs::path& top, int wait_seconds, std::string* why) {
  // Any journal held before is released first, so reopening never leaks a descriptor or a lock.
  close();
  if (!make_durable_folder(file.parent_path(), top, why)) return Opened::kFailed;
  std::error_code ec;
  // Checked before the file is created, so a new name can be told apart; an error here counts as
  // missing and costs only an extra folder sync.
  const bool existed = fs::exists(file, ec);
  if (!open_file(file, 0666, why)) return Opened::kFailed;
  if (!lock_whole_file(fd_, std::chrono::seconds(wait_seconds))) {
    // EAGAIN or EACCES means another holder has the lock; any other errno is a real failure.
    const bool busy = errno == EAGAIN || errno == EACCES;
    if (!busy) fail(why);
    close();
    return busy ? Opened::kBusy : Opened::kFailed;
  }
  // Only a newly made file needs its folder synced for its name to survive a power cut.
  if (!existed && !sync_folder(file.parent_path())) {
    fail(why);
    close();
    return Opened::kFailed;
  }
  file_ = file;
  top_ = top;
  return Opened::kDone;
}

bool JournalFile::open_unheld(const fs::path& file, std::string* why) {
  close();
  unsynced_ = false;
  if (!open_file(file, 0666, why)) return false;
  file_ = file;
  return true;
}

namespace {

// The content of the open file `fd` from its start, read in steps, when it holds at
// most `bound` bytes.
JournalFile::Read read_bounded(int fd, std::size_t bound, std::string* content, std::string* why) {
  content->clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    fail(why);
    return JournalFile::Read::kFailed;
  }
  // The size is checked before any byte is read, so an oversized journal costs no memory.
  if (static_cast<std::uintmax_t>(st.st_size) > bound) return JournalFile::Read::kPastBound;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    // An interrupted read is simply retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(why);
      return JournalFile::Read::kFailed;
    }
    if (n == 0) return JournalFile::Read::kDone;
    // The file grew since its size was taken: the bound holds all the same.
    if (content->size() + static_cast<std::size_t>(n) > bound) {
      content->clear();
      return JournalFile::Read::kPastBound;
    }
    content->append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace

JournalFile::Read JournalFile::read(std::string* content, std::size_t bound, std::string* why) const {
  return read_bounded(fd_, bound, content, why);
}

bool JournalFile::append(std::string_view entry, std::string* why) {
  // Both the write and the fdatasync must succeed; otherwise `why` gets errno's reason.
  return (write_all(fd_, entry) && ::fdatasync(fd_) == 0) || fail(why);
}

bool JournalFile::write(std::string_view entries, std::string* why) {
  if (fd_ < 0) {
    *why = "not open";
    return false;
  }
  // Set before writing, so even a partial write is still flushed by the next sync().
  unsynced_ = true;
  return write_all(fd_, entries) || fail(why);
}

bool JournalFile::sync(std::string* why) {
  if (fd_ < 0 || !unsynced_) return true;
  if (::fdatasync(fd_) != 0) return fail(why);
  unsynced_ = false;
  return true;
}

bool JournalFile::keep_name(bool* remade, std::string* why) {
  *remade = false;
  struct stat held {}, named {};
  if (fd_ < 0) return true;  // nothing held: no name to keep
  if (file_.empty()) {
    *why = "no name";
    return false;
  }
  if (::fstat(fd_, &held) != 0) return fail(why);
  // Same device and inode means the name still points to the held file, so nothing is done.
  if (::stat(file_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return true;
  // The content copied whole to a new file, held before it takes the name.
  std::string content;
  // The bound leaves 1 MiB for growth during the copy; a 10-byte file gets a bound of 1048586.
  if (read_bounded(fd_, static_cast<std::size_t>(held.st_size) + (1u << 20), &content, why) != Read::kDone) {
    // A past-bound result leaves `why` untouched, so a reason is supplied here.
    if (why->empty()) *why = "cresceu durante a cópia";
    return false;
  }
  // (A journal opened without a hold knows no top folder: its own folder is made again.)
  if (!(top_.empty() ? make_folder(file_.parent_path(), why) : make_durable_folder(file_.parent_path(), top_, why)))
    return false;
  const fs::path next = file_.string() + ".new";
  // O_TRUNC drops any leftover from an earlier failed attempt at the same temporary name.
  const int fd = ::open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return fail(why);
  const bool holds = !top_.empty();  // open()'s hold goes to the new file; open_unheld() had none
  // A zero wait is used because the temporary file is new, so no other holder is expected.
  if ((holds && !lock_whole_file(fd, std::chrono::milliseconds(0))) || !write_all(fd, content) ||
      ::fdatasync(fd) != 0 || ::rename(next.c_str(), file_.c_str()) != 0) {
    fail(why);
    ::close(fd);
    ::unlink(next.c_str());
    return false;
  }
  ::close(fd_);
  fd_ = fd;
  unsynced_ = false;
  *remade = true;
  // The folder is synced so the rename itself is durable.
  return sync_folder(file_.parent_path()) || fail(why);
}

bool JournalFile::cut(std::size_t size, std::string* why) {
  return (::ftruncate(fd_, static_cast<off_t>(size)) == 0 && ::fdatasync(fd_) == 0) || fail(why);
}

void JournalFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unsynced_ = false;
  file_.clear();
  top_.clear();
}

JournalFile::Read read_journal(const fs::path& file, std::size_t bound, std::string* content, std::string* why) {
  content->clear();
  const RegularFile opened = open_regular(file, O_RDONLY);
  const int fd = opened.fd;
  if (fd < 0) {
    // A missing journal reads as empty and done.
    if (opened.error == ENOENT) return JournalFile::Read::kDone;
    *why = opened.why();
    return JournalFile::Read::kFailed;
  }
  const JournalFile::Read read = read_bounded(fd, bound, content, why);
  ::close(fd);
  return read;
}

}  // namespace qir::platform
