/*
 * Puts buffered reads and writes on one file descriptor and maps system errors onto record-file
 * statuses. A file is open for input or for writing, never both, so one string, buf_, serves
 * either way. Reading refills it through fill and keeps at_ on the next unread byte; writing
 * appends to it and writes it out at 64 KiB or at close. Open, close, fill and flush each call
 * Store::tick first, so a due group of indexed-file changes commits while a plain file is being
 * worked.
 */
#include "platform/records/plain_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/records/store.h"
#include "platform/regular_file.h"

namespace qir::records {

namespace {
// One refill reads up to this many bytes, and write writes the buffer out once it holds at least
// this many.
constexpr std::size_t kBuffer = 64 * 1024;
}

PlainFile::~PlainFile() { close(); }

Status PlainFile::open(const std::filesystem::path& file, OpenMode mode) {
  // An old group of indexed-file changes commits at the next file operation (here:
  // open, close and each refill or write-out of the buffer).
  Store::tick();
  if (fd_ >= 0) return kAlreadyOpen;
  int flags = 0;
  switch (mode) {
    case OpenMode::kInput: flags |= O_RDONLY; break;
    case OpenMode::kOutput: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::kExtend: flags |= O_WRONLY | O_APPEND; break;
    case OpenMode::kUpdate: return kNoPermission;
  }
  // Only a regular file: a named pipe or a device in its place is refused at once,
  // never waited for.
  const platform::RegularFile opened = platform::open_regular(file, flags);
  const int fd = opened.fd;
  if (fd < 0) {
    // Output creates the file, so ENOENT there (a missing folder, for one) falls through to
    // kIoError instead of kFileMissing.
    if (opened.error == ENOENT && mode != OpenMode::kOutput) return kFileMissing;
    if (opened.error == EACCES || opened.error == EROFS) return kNoPermission;
    return kIoError;
  }
  fd_ = fd;
  mode_ = mode;
  buf_.clear();
  at_ = 0;
  eof_ = false;
  return kOk;
}

Status PlainFile::close() {
  Store::tick();
  if (fd_ < 0) return kNotOpen;
  // A failed write-out is reported even when the close succeeds; a close failure replaces only a
  // good status.
  Status st = writing() ? flush() : kOk;
  if (::close(fd_) != 0 && st.ok()) st = kIoError;
  fd_ = -1;
  buf_.clear();
  return st;
}

bool PlainFile::fill() {
  Store::tick();
  if (eof_) return false;
  // Dropping the bytes already taken first keeps the buffer at most the unread tail plus one
  // refill.
  buf_.erase(0, at_);
  at_ = 0;
  const std::size_t have = buf_.size();
  buf_.resize(have + kBuffer);
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data() + have, kBuffer);
  } while (n < 0 && errno == EINTR);
  buf_.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
  // A read error counts as the end of the file, and eof_ keeps later calls off the descriptor.
  if (n <= 0) eof_ = true;
  return n > 0;
}

Status PlainFile::read(std::size_t n, std::string& out) {
  if (!reading()) return kNotOpenInput;
  while (buf_.size() - at_ < n && fill()) {
  }
  const std::size_t take = std::min(n, buf_.size() - at_);
  if (take == 0) return kEnd;
  out.append(buf_, at_, take);
  at_ += take;
  return kOk;
}

Status PlainFile::read_byte(char& byte) {
  if (!reading()) return kNotOpenInput;
  if (at_ == buf_.size() && !fill()) return kEnd;
  byte = buf_[at_++];
  return kOk;
}

Status PlainFile::read_line(std::string& out, bool* complete) {
  if (!reading()) return kNotOpenInput;
  std::size_t scanned = at_;
  for (;;) {
    const char* base = buf_.data();
    const void* lf = std::memchr(base + scanned, '\n', buf_.size() - scanned);
    if (lf != nullptr) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      out.append(buf_, at_, end - at_);
      at_ = end + 1;
      if (complete != nullptr) *complete = true;
      return kOk;
    }
    const std::size_t before = buf_.size() - at_;
    if (!fill()) break;
    // Bytes already searched are not searched again: fill moved the unread bytes to the front, so
    // the new bytes begin at at_ + before.
    scanned = at_ + before;
  }
  if (at_ >= buf_.size()) return kEnd;
  out.append(buf_, at_, std::string::npos);  // a last line without its line feed
  at_ = buf_.size();
  if (complete != nullptr) *complete = false;
  return kOk;
}

Status PlainFile::write(std::string_view bytes) {
  if (!writing()) return kNotOpenOutput;
  buf_.append(bytes);
  if (buf_.size() >= kBuffer) return flush();
  return kOk;
}

Status PlainFile::flush() {
  Store::tick();
  std::size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already written are dropped, so a later flush does not write them twice.
      buf_.erase(0, done);
      return kIoError;
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return kOk;
}

}  // namespace qir::records
