// Helpers of the record-file tests: a scratch folder and a small test file layout.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/records/indexed_file.h"

namespace qir::records {
// Statuses print as their two characters in test failures.
inline void PrintTo(const Status& s, std::ostream* os) { *os << '"' << s.str() << '"'; }
}  // namespace qir::records

namespace qir::records::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qir-records-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// 20-byte records: prime key 1-4, alternate key 1 at 5-7 with duplicates,
// alternate key 2 at 8-10 unique, then 10 bytes of data.
inline Attributes small_attributes() {
  return Attributes{20, Key{1, 4}, {Key{5, 3, true}, Key{8, 3, false}}};
}

// A record of the small layout.
inline std::string small_record(const std::string& key, const std::string& dup, const std::string& uniq,
                                const std::string& data = "") {
  std::string r = key + dup + uniq + data;
  r.resize(20, ' ');
  return r;
}

}  // namespace qir::records::testing
