/*
 * Makes folders whose names survive a power cut, by syncing the folder above each one, and lists a
 * folder's entries in one readdir pass.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/durable_file.h"

namespace qir::platform {
namespace fs = std::filesystem;

bool make_folder(const fs::path& folder, std::string* why) {
  std::error_code ec;
  std::vector<fs::path> missing;
  // Walks up collecting each missing level, deepest first: for /r/a/b with only /r present,
  // missing holds /r/a/b then /r/a, and the reverse loop below makes each parent before its child.
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;  // another program made it meanwhile
      *why = std::strerror(errno);
      return false;
    }
    // The new folder's name made durable: a power cut would take it back, and with it
    // what a sync made durable inside (a journal).
    if (!sync_folder(it->parent_path())) {
      *why = std::strerror(errno);
      return false;
    }
  }
  // Checked last, since the name may already exist as a plain file, which the loop above skips as
  // existing.
  if (!fs::is_directory(folder, ec)) {
    *why = ec ? ec.message() : "não é uma pasta";
    return false;
  }
  return true;
}

bool make_durable_folder(const fs::path& folder, const fs::path& top, std::string* why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    *why = ec ? ec.message() : "não é uma pasta";
    return false;
  }
  const fs::path below = folder.lexically_relative(top);
  // An empty result, when no relative path can be formed, or one starting with ".." means folder
  // is not below top.
  if (below.empty() || *below.begin() == "..") {
    *why = "fora da raiz";
    return false;
  }
  fs::path p = top;
  for (const auto& name : below) {
    if (name == ".") continue;
    // Syncs top and each folder on the way, each before stepping into its child, so every name
    // down to folder is made durable.
    if (!sync_folder(p)) {
      *why = std::strerror(errno);
      return false;
    }
    p /= name;
  }
  return true;
}

bool folder_names(const fs::path& folder, std::vector<std::string>* names, std::string* why) {
  names->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    *why = std::strerror(errno);
    return false;
  }
  int err = 0;
  for (;;) {
    // Cleared first because readdir returns null both at the end and on an error; only errno tells
    // the two apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      err = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  ::closedir(dir);
  if (err != 0) *why = std::strerror(err);
  return err == 0;
}

}  // namespace qir::platform
