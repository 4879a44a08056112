// A plain file behind the record-file status interface, buffered both ways: the
// ground of line-sequential and byte files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/records/indexed_file.h"

namespace qir::records {

class PlainFile {
 public:
  PlainFile() = default;
  ~PlainFile();
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // Input and extend: "35" when missing. Output creates or empties. Update is not
  // a mode of these files ("37"). "41" when already open (left as it was). "30" at
  // once, without waiting, when no regular file stands at its name (a named pipe, a
  // device, a socket, a folder).
  Status open(const std::filesystem::path& file, OpenMode mode);
  // Writes out what is buffered and closes. "42" when not open.
  Status close();
  bool is_open() const { return fd_ >= 0; }
  bool reading() const { return fd_ >= 0 && mode_ == OpenMode::kInput; }
  bool writing() const { return fd_ >= 0 && mode_ != OpenMode::kInput; }

  // Up to `n` bytes (fewer only at the end of the file) appended to `out`.
  Status read(std::size_t n, std::string& out);
  // Reads one byte ("10" at the end), straight from the buffer.
  Status read_byte(char& byte);
  // The bytes up to the next line feed (not included) appended to `out`; "10" at
  // the end of the file. `*complete` tells whether a line feed ended them.
  Status read_line(std::string& out, bool* complete = nullptr);
  Status write(std::string_view bytes);
  // Writes out what is buffered.
  Status flush();

 private:
  bool fill();

  int fd_ = -1;
  OpenMode mode_ = OpenMode::kInput;
  std::string buf_;
  std::size_t at_ = 0;  // next unread byte of buf_
  bool eof_ = false;
};

}  // namespace qir::records
