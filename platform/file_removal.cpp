/*
 * Removes a file only when symlink_status, which does not follow a link, reports a regular file;
 * otherwise why stays empty unless an error was reported.
 */
#include "platform/file_removal.h"

namespace qir::platform {
namespace fs = std::filesystem;

bool remove_plain_file(const fs::path& file, std::string* why) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::regular && fs::remove(file, ec) && !ec) return true;
  *why = ec ? ec.message() : std::string();
  return false;
}

}  // namespace qir::platform
