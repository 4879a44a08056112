// Byte files: record-sequential files of fixed records, 1 byte each unless told
// otherwise, buffered underneath whatever the record size (a reply read one byte at
// a time costs no system call per byte). Opens as for line-sequential files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/records/plain_file.h"

namespace qir::records {

// "04": the last record of the file is shorter than the record length.
inline constexpr Status kShortRecord = "04";

class ByteFile {
 public:
  explicit ByteFile(std::filesystem::path file, std::size_t record_length = 1)
      : path_(std::move(file)), length_(record_length) {}

  Status open(OpenMode mode) { return last_ = file_.open(path_, mode); }
  Status close() { return last_ = file_.close(); }
  bool is_open() const { return file_.is_open(); }

  // The next record into `area` (its first record_length bytes; the area grows to
  // that size). "10" at the end; "04" for a short last record (its bytes are given).
  Status read(std::string& area);
  // The next byte (1-byte records).
  Status read(char& byte);
  // The next `n` bytes (1-byte records), appended to `out`, as `n` reads of one byte
  // would give them: fewer when the end of the file comes first, "10" when none came.
  Status read_bytes(std::size_t n, std::string& out);
  // Writes the first record_length bytes of `area`, padded with blanks when shorter.
  Status write(std::string_view area);

  Status status() const { return last_; }
  std::size_t record_length() const { return length_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::size_t length_;
  PlainFile file_;
  Status last_;
};

}  // namespace qir::records
