#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qir::platform {
namespace fs = std::filesystem;

bool make_private_folder(const fs::path& folder, std::string* why) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      *why = std::strerror(errno);
      return false;
    }
  }
  if (!fs::is_directory(folder, ec)) {
    *why = ec ? ec.message() : "não é uma pasta";
    return false;
  }
  return true;
}

}  // namespace qir::platform
