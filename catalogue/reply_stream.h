// The catalogue reply read as a stream of bytes.
//
// The walk takes the reply one byte or one fixed-width body at a time and never holds
// it whole; underneath, the file is read in blocks, so a byte costs no system call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace qir::catalogue {

class ReplyStream {
 public:
  ReplyStream() = default;
  ~ReplyStream();
  ReplyStream(const ReplyStream&) = delete;
  ReplyStream& operator=(const ReplyStream&) = delete;

  // Opens the reply for reading; false when it is missing or cannot be read.
  bool open(const std::filesystem::path& file);
  void close();

  // The next byte (0-255), or -1 at the end of the file (or on a read error).
  int get() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }

  // Reads up to `n` bytes into `out`; returns how many arrived (fewer only at the end
  // of the file).
  std::size_t read(char* out, std::size_t n);

 private:
  bool fill();

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace qir::catalogue
