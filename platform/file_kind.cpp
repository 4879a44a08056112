/*
 * Classifies a name with lstat alone, so a link is judged as itself and never by what it leads to.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace qir::platform {

FileKind file_kind(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kOther;
  if (S_ISLNK(st.st_mode)) return FileKind::kLink;
  if (!S_ISREG(st.st_mode)) return FileKind::kOther;
  // A regular file with st_nlink 2, as after a hard link, is kLink under either of its names.
  return st.st_nlink > 1 ? FileKind::kLink : FileKind::kPlain;
}

}  // namespace qir::platform
