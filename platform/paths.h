// Windows paths on Linux.
//
// A root folder stands for the PC's drives: `C:\X\Y` is `<root>/C/X/Y`. A path
// without a drive (`\VornelInformatica\...`) lies on the current drive; a relative
// path lies in the current directory, the current drive's top folder. Each name of
// a path is matched without regard to case against what exists, so `Logs` and
// `LOGS` are one folder; a name that does not exist yet is taken as written. A path
// that would leave the root is refused: by "..", or through a link inside the root
// that leads out of it or to nothing. The root's own links are resolved once, when the
// object is made; a path's names are looked up one by one (a name that does not exist
// as written is searched for in its folder), and only a name that is a link is
// resolved further.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qir::platform {

class Paths {
 public:
  // `root` is the folder that stands for the drives; `drive` the current drive letter.
  explicit Paths(std::filesystem::path root, char drive = 'C');

  // The host path that `windows_path` names, or nothing when the path would leave the
  // root or is not a path (empty, or holding a NUL byte or a ":" after the drive).
  std::optional<std::filesystem::path> host(std::string_view windows_path) const;

  // The host folder of a drive (`<root>/C`), matched without regard to case.
  std::filesystem::path drive_folder(char drive) const;

  const std::filesystem::path& root() const { return root_; }
  char drive() const { return drive_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path real_root_;  // root_ with its links resolved, once
  char drive_;
};

}  // namespace qir::platform
