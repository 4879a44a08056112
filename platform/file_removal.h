// Removing one file of the root through the file system.
#pragma once

#include <filesystem>
#include <string>

namespace qir::platform {

// Removes `file` when it is a plain file (not a folder, not a link). False when it is
// none or cannot be removed; `why` then holds the system's reason, or stays empty when
// there was no plain file to remove.
bool remove_plain_file(const std::filesystem::path& file, std::string* why);

}  // namespace qir::platform
