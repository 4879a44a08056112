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

// `name` inside `folder`, into `out`: the existing entry that matches it without regard
// to case (the exact name first, else the lowest in byte order, so the choice never
// depends on the order of the folder listing), else `name` as written. Returns the
// entry's own type (a link is a link), or not_found.
fs::file_type child(const fs::path& folder, const std::string& name, fs::path& out) {
  std::error_code ec;
  out = folder / name;
  const fs::file_type exact = fs::symlink_status(out, ec).type();
  if (exact != fs::file_type::not_found && exact != fs::file_type::none) return exact;
  std::string found;
  fs::file_type type = fs::file_type::not_found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (same_name(entry, name) && (found.empty() || entry < found)) {
      found = std::move(entry);
      std::error_code entry_ec;
      type = it->symlink_status(entry_ec).type();
    }
  }
  if (!found.empty()) out = folder / found;
  return type;
}

// `path` made absolute and normal, without a trailing separator.
fs::path normal_folder(fs::path path) {
  path = fs::absolute(std::move(path)).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

// The root as the file system finds it, links resolved, once for the object's life;
// empty when it cannot be resolved.
fs::path real_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? fs::path() : real;
}

Paths::Paths(fs::path root, char drive)
    : root_(normal_folder(std::move(root))),
      real_root_(real_folder(root_)),
      drive_(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) {}

fs::path Paths::drive_folder(char drive) const {
  fs::path out;
  child(root_, std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))), out);
  return out;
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
  // through a dangling link would create its target, wherever that is). Each name that
  // is a link is resolved whole and must land inside the root; a name that is no link
  // lies inside the folder above it, so the whole path stays inside.
  if (real_root_.empty()) return std::nullopt;
  auto inside_root = [&](const fs::path& real) {
    return std::mismatch(real_root_.begin(), real_root_.end(), real.begin(), real.end()).first == real_root_.end();
  };
  fs::path out;
  for (std::size_t i = 0; i <= names.size(); ++i) {
    const fs::file_type type =
        i == 0 ? child(root_, std::string(1, drive), out) : child(fs::path(out), names[i - 1], out);
    if (type != fs::file_type::symlink) continue;
    std::error_code ec;
    const fs::path target = fs::canonical(out, ec);
    if (ec || !inside_root(target)) return std::nullopt;
  }
  return out;
}

}  // namespace qir::platform
