#include "platform/file_publish.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"

namespace qir::platform {
namespace fs = std::filesystem;

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a new link fails as well when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::optional<std::string> publish_file(const fs::path& folder, const std::function<std::string(int n)>& name,
                                        int most_names, std::string_view bytes, std::string* why) {
  auto failed = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  std::string folder_why;
  if (!make_private_folder(folder, &folder_why)) return failed(folder_why);
  std::string temp = (folder / ".publishing-XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed(std::strerror(errno));
  int err = 0;
  for (std::string_view rest = bytes; !rest.empty() && err == 0;) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno != EINTR) err = errno;
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  for (int n = 1; err == 0 && n <= most_names; ++n) {
    std::string given = name(n);
    if (rename_no_replace(temp, folder / given)) {
      sync_folder(folder);
      return given;
    }
    if (errno != EEXIST) err = errno;
  }
  ::unlink(temp.c_str());
  return failed(err != 0 ? std::strerror(err) : "todos os nomes tomados");
}

}  // namespace qir::platform
