// The outbox's backlog for the benchmarks: files waiting in the outbox folder, as when
// the site has been out of reach for a while and the upload sent nothing. Each is a
// whole outbox file of one line, named as a writer names them, on a date that no
// benchmark run writes (1 January 2000), so that the runs' own files are told apart.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace qir::bench {

inline constexpr std::string_view kBacklogDate = "20000101";

// Puts `files` waiting files into `folder` (made when missing).
inline void fill_backlog(const std::filesystem::path& folder, long files) {
  std::filesystem::create_directories(folder);
  for (long k = 0; k < files; ++k) {
    const std::string time = fmt::format("{:02}{:02}{:02}{:02}", k / 360000 % 24, k / 6000 % 60, k / 100 % 60, k % 100);
    std::ofstream(folder / fmt::format("{}{}.txt", kBacklogDate, time), std::ios::binary)
        << fmt::format("L001=VENDAS|{:06}|20000101|265|00000025000|000000833|000001000|&", k % 1000000);
  }
}

// Whether `name` is a backlog file's.
inline bool in_backlog(std::string_view name) { return name.starts_with(kBacklogDate); }

}  // namespace qir::bench
