// What a name in a folder is, as the file system holds it, without following links.
#pragma once

#include <filesystem>

namespace qir::platform {

enum class FileKind {
  kMissing,  // no such name
  kPlain,    // a regular file that has no other name
  kLink,     // a symbolic link (to a file, to a folder, or to nothing), or a regular
             // file that has another name as well (a hard link)
  kOther,    // a folder, a device, a pipe or a socket
};

// The kind of `file`; the name itself is looked at, never what a link leads to.
FileKind file_kind(const std::filesystem::path& file);

}  // namespace qir::platform
