// Crash states: what the disk may hold after a power cut at a given moment of a
// recorded run.
//
// A run's write log (write_log.h) is replayed, from the root as it stood before the
// run, up to the cut. What the disk then holds:
// - of each file, what its last sync made durable, and of the pages (or sectors)
//   written since, a random part, each page as one of the versions it had since that
//   sync (so a later write may be kept and an earlier one lost); its size is the size
//   after a random part of its changes since the sync, taken in order;
// - of each folder, the names its last sync made durable, and a random part of its
//   changes since (a new name, a rename, a removal), each whole, in their order; a
//   file's sync does not make its name durable, only its folder's does.
// A name whose folder is not on disk is not either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/trials/write_log.h"

namespace qir::e2e::power_cut {

// What one crash state kept and lost, for the trial's figures.
struct CutStats {
  std::size_t pages_kept = 0, pages_lost = 0;    // written since their file's last sync
  std::size_t names_kept = 0, names_lost = 0;    // folder changes since their folder's last sync
};

class Replay {
 public:
  // The run recorded in `log`, made on a root whose files and folders stood, before
  // it, as `before` holds them (a copy of the root), with the inode numbers `inodes`
  // (path relative to the root -> inode number) that the root gave them.
  Replay(std::filesystem::path before, std::map<std::string, std::uint64_t> inodes, std::vector<write_log::Entry> log);

  // The log's entries.
  const std::vector<write_log::Entry>& log() const { return log_; }

  // Makes `out` (emptied first) what the root's disk may hold after a power cut after
  // the first `cut` entries of the log, with the random choices of `random`; pages of
  // `page` bytes (4096, or 512 for sectors).
  CutStats crash_state(std::size_t cut, std::size_t page, std::mt19937& random, const std::filesystem::path& out) const;

  // The root's disk after the first `cut` entries with nothing lost: what the files
  // and folders hold then (every write and every folder change kept).
  void whole_state(std::size_t cut, const std::filesystem::path& out) const;

 private:
  std::filesystem::path before_;
  std::map<std::string, std::uint64_t> inodes_;
  std::vector<write_log::Entry> log_;
};

// The inode number of every file and folder under `root`, by path relative to it.
std::map<std::string, std::uint64_t> inodes_under(const std::filesystem::path& root);

}  // namespace qir::e2e::power_cut
