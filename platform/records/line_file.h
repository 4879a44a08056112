// Line-sequential files: one text line per record.
//
// A record is written whole, trailing blanks included, and ended with a line feed.
// A read takes a line up to its line feed; a carriage return before it is dropped.
// Opens as for indexed files: input and extend report "35" for a missing file,
// output creates or empties it, a second open reports "41" and leaves the file open
// as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/records/plain_file.h"

namespace qir::records {

class LineFile {
 public:
  explicit LineFile(std::filesystem::path file) : path_(std::move(file)) {}

  Status open(OpenMode mode) { return last_ = file_.open(path_, mode); }
  Status close() { return last_ = file_.close(); }
  bool is_open() const { return file_.is_open(); }

  // The next line into `line` (replacing its content); "10" at the end.
  Status read(std::string& line);
  // Writes `record` and a line feed.
  Status write(std::string_view record);

  Status status() const { return last_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  PlainFile file_;
  Status last_;
};

}  // namespace qir::records
