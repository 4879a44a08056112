// Whether a path that the path mapping gave lies inside the root, as the file system
// would resolve it: links followed as far as the path exists, the rest taken as written.
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qir::fuzz {

// The path `p` resolved: links followed through its longest part that the file system
// resolves, the names after that part appended as written ("." and ".." folded). A name
// that the file system refuses outright (one over 255 bytes) cannot be followed, so it
// and what comes after it are taken as written.
inline std::filesystem::path resolved(const std::filesystem::path& p) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  if (!ec) return real;
  std::vector<fs::path> rest;  // the names after `head`, last first
  for (fs::path head = p; head.has_relative_path(); head = head.parent_path()) {
    rest.push_back(head.filename());
    real = fs::weakly_canonical(head.parent_path(), ec);
    if (!ec) {
      for (auto name = rest.rbegin(); name != rest.rend(); ++name) real /= *name;
      return real.lexically_normal();
    }
  }
  return p.lexically_normal();
}

// True when `p`, resolved, is `real_root` (a canonical path) or lies below it.
inline bool inside_root(const std::filesystem::path& real_root, const std::filesystem::path& p) {
  const std::filesystem::path real = resolved(p);
  return std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end()).first == real_root.end();
}

}  // namespace qir::fuzz
