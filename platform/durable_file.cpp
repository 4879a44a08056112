/*
 * Reads and writes small whole files. read_whole_file and read_file_if_present open through
 * open_regular and read to end of file. write_whole_file truncates and writes with no sync.
 * replace_file writes a ".new" sibling, fsyncs it, renames it over the target and syncs the
 * folder. write_all and sync_folder are the shared steps, and every failure leaves errno or `why`
 * set from the call that failed.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace qir::platform {
namespace {

bool fail(std::string* why) {
  *why = std::strerror(errno);
  return false;
}

// `file` emptied (made when missing, for its owner only) for writing; -1, with the
// reason, when it cannot be (or is no regular file).
int open_written(const std::filesystem::path& file, std::string* why) {
  const RegularFile opened = open_regular(file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (opened.fd < 0) *why = opened.why();
  return opened.fd;
}

}  // namespace

bool sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  // close may change errno, so fsync's error is kept and restored for the caller.
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write has written nothing, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes would loop forever; it is reported as EIO so the caller still gets a
      // reason.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_file_if_present(const std::filesystem::path& file, std::optional<std::string>* content, std::string* why) {
  content->reset();
  std::string bytes;
  if (!read_whole_file(file, &bytes, why)) return false;
  // read_whole_file gives an empty content for a missing file too, so access tells a missing file
  // (nullopt) from an empty one.
  if (bytes.empty() && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT) return true;
  *content = std::move(bytes);
  return true;
}

bool read_whole_file(const std::filesystem::path& file, std::string* content, std::string* why) {
  content->clear();
  const RegularFile opened = open_regular(file, O_RDONLY);
  const int fd = opened.fd;
  if (fd < 0) {
    // A missing file is a success with an empty content; any other open error is a failure.
    if (opened.error == ENOENT) return true;
    *why = opened.why();
    return false;
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const bool ok = fail(why);
      ::close(fd);
      return ok;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_whole_file(const std::filesystem::path& file, std::string_view content, std::string* why) {
  const int fd = open_written(file, why);
  if (fd < 0) return false;
  bool written = write_all(fd, content) || fail(why);
  // A close error is reported only when the writes succeeded, so the first reason is the one kept.
  if (::close(fd) != 0 && written) written = fail(why);
  return written;
}

bool replace_file(const std::filesystem::path& file, std::string_view content, std::string* why) {
  // For "state" the sibling is "state.new"; open_written truncates a sibling left by an earlier
  // attempt.
  const std::filesystem::path next = file.string() + ".new";
  const int fd = open_written(next, why);
  if (fd < 0) return false;
  const bool written = write_all(fd, content) && ::fsync(fd) == 0;
  // close may change errno, and the reason must be that of the write or fsync.
  const int saved = errno;
  ::close(fd);
  if (!written) {
    errno = saved;
    fail(why);
    ::unlink(next.c_str());
    return false;
  }
  // rename swaps the name in one step, so a reader sees either the old file or the new one.
  if (::rename(next.c_str(), file.c_str()) != 0) {
    fail(why);
    ::unlink(next.c_str());
    return false;
  }
  // The folder sync makes the rename itself survive a crash; fail reads the errno that sync_folder
  // restored.
  if (!sync_folder(file.parent_path())) return fail(why);
  return true;
}

}  // namespace qir::platform
