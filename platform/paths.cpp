#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

namespace qir::platform {
namespace fs = std::filesystem;
namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// `name` inside `folder`: the existing entry that matches it without regard to case
// (the exact name first, else the lowest in byte order, so the choice never depends on
// the order of the folder listing), else `name` as written.
fs::path child(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::string found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (same_name(entry, name) && (found.empty() || entry < found)) found = std::move(entry);
  }
  return found.empty() ? exact : folder / found;
}

// `path` made absolute and normal, without a trailing separator.
fs::path normal_folder(fs::path path) {
  path = fs::absolute(std::move(path)).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

Paths::Paths(fs::path root, char drive)
    : root_(normal_folder(std::move(root))),
      drive_(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) {}

fs::path Paths::drive_folder(char drive) const {
  return child(root_, std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))));
}

std::optional<fs::path> Paths::host(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  char drive = drive_;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    path.remove_prefix(2);
  }
  if (path.find(':') != std::string_view::npos) return std::nullopt;

  // Split on either separator; resolve "." and ".." by name, never above the drive.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    std::string name(path.substr(start, end - start));
    if (name == "..") {
      if (names.empty()) return std::nullopt;
      names.pop_back();
    } else if (!name.empty() && name != ".") {
      if (name.find_first_not_of('.') == std::string::npos) return std::nullopt;
      names.push_back(std::move(name));
    }
    start = end + 1;
  }

  // A link inside the root must not lead out of it, nor lead nowhere (creating a name
  // through a dangling link would create its target, wherever that is).
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root_, ec);
  if (ec) return std::nullopt;
  auto inside_root = [&](const fs::path& real) {
    return std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end()).first == real_root.end();
  };
  fs::path out = drive_folder(drive);
  for (std::size_t i = 0; i <= names.size(); ++i) {
    if (i > 0) out = child(out, names[i - 1]);
    if (fs::symlink_status(out, ec).type() != fs::file_type::symlink) continue;
    const fs::path target = fs::canonical(out, ec);
    if (ec || !inside_root(target)) return std::nullopt;
  }
  const fs::path real = fs::weakly_canonical(out, ec);
  if (ec || !inside_root(real)) return std::nullopt;
  return out;
}

}  // namespace qir::platform
