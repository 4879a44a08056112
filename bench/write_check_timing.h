// The check that the first change of an open makes of a store file
// (platform/records/write_check.h), timed alone over the whole file, for the benchmarks
// that set it beside the work that pays it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/records/write_check.h"

namespace qir::bench {

// The seconds that one check of `file` takes; its fault in `fault` ("" for a sound file).
inline double write_check_seconds(const std::filesystem::path& file, std::string& fault) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fault = "the file does not open";
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  fault = records::write_check(fd);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return s;
}

}  // namespace qir::bench
