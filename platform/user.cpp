/*
 * Looks up user names through the reentrant password database call, falling back to the number.
 * Builds the refusal text by looking at the file with lstat, and at its parent folder when the
 * file is missing.
 */
#include "platform/user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qir::platform {
namespace {

// The name of user `uid`, or its number where the system has no name for it.
std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  // A fixed 16 KiB buffer: when getpwuid_r fails for any reason, a buffer too small included, or
  // finds no entry, the number is returned instead.
  std::vector<char> buffer(16 * 1024);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

std::string effective_user() { return user_name(::geteuid()); }

bool runs_as_superuser() { return ::geteuid() == 0; }

std::optional<std::string> other_owner(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return std::nullopt;
  return user_name(st.st_uid);
}

std::string refusal(const std::filesystem::path& file, int err) {
  std::string said = std::strerror(err);
  struct stat st {};
  // lstat, not stat: a link is named with its own owner, unlike other_owner, which follows it.
  if (::lstat(file.c_str(), &st) == 0)
    return said + " (" + file.filename().string() + ", do usuário " + user_name(st.st_uid) + ")";
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0)
    return said + " (pasta " + folder.filename().string() + ", do usuário " + user_name(st.st_uid) + ")";
  return said + " (" + file.filename().string() + ")";
}

}  // namespace qir::platform
