/*
 * Reads a file in 64 KiB blocks: open sets the descriptor and buffer, fill refills the buffer with
 * one read call, and get and read take bytes between pos_ and end_, refilling only when the two
 * meet. close resets everything for a later open.
 */
#include "catalogue/reply_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qir::catalogue {
namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

ReplyStream::~ReplyStream() { close(); }

bool ReplyStream::open(const std::filesystem::path& file) {
  close();
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  buffer_.resize(kBlock);
  pos_ = end_ = 0;
  return true;
}

void ReplyStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
}

bool ReplyStream::fill() {
  if (fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    // A read interrupted by a signal is retried; zero bytes or any other error ends the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

std::size_t ReplyStream::read(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !fill()) break;
    // With n=10, done=4 and 3 bytes buffered, take is 3 and the next pass refills.
    const std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

}  // namespace qir::catalogue
