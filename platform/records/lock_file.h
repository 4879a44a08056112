// The lock file beside a data file ("<file>.lck").
//
// Its bytes serve as lock bytes for open-file-description locks (F_OFD_SETLK):
//   4096                 the file's writer lock, held by the process whose group of
//                        changes is pending (see store.h)
//   8192 + i             the owner lock of shared slot i (i < 64)
//   2^61 and above       one byte per record, hashed from its prime key
// Its first pages are shared memory (mapped by every open file):
//   the count of record locks held (in total and per slot), so that a reader can
//   tell without a system call that nobody holds any; the pending table: the lock
//   bytes of the records that the writer's pending group has changed, or that the
//   writer holds locked while it is the only one to hold record locks (see
//   indexed_file.cpp), which other open files must not read before the group is
//   committed; the commit request
//   that such a reader (or a process waiting for the writer lock) raises, which the
//   writer reads at its next file operation and answers with a commit; and the state
//   of the data file that the last writer found sound or made (see store.h), which
//   only the holder of the writer lock writes, and which a program about to read the
//   file reads without it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qir::records::lockfile {

inline constexpr off_t kWriterByte = 4096;
inline constexpr off_t kSlotBase = 8192;
inline constexpr int kSlots = 64;
inline constexpr std::uint64_t kRecordBase = 1ULL << 61;
inline constexpr std::size_t kPendingSlots = 65536;  // a full group of 30,000 changed records fills less than half

struct Shared {
  std::uint64_t total;          // record locks held by all open files (an upper bound)
  std::uint64_t unslotted;      // those of open files that found no free slot
  std::uint64_t slot[kSlots];   // those of the owner of each slot
  std::uint64_t pending_count;  // entries in the pending table
  std::uint64_t commit_request;  // non-zero: another open file waits for the writer's group
  // The data file as the last writer found it sound or left it by a commit: its last
  // transaction (0: none known), inode, size and modification time (ns).
  std::uint64_t sound_txnid, sound_inode, sound_size, sound_mtime;
  std::uint64_t reserved[512 - 8 - kSlots];
  std::uint64_t pending[kPendingSlots];  // lock bytes of changed records; 0 = free
};
static_assert(sizeof(Shared) == 4096 + 8 * kPendingSlots);

// The lock byte of a record's prime key.
std::uint64_t offset_of(std::string_view key);

// Maps the shared pages of the lock file open as `fd` (growing the file to hold
// them); nullptr when the system refuses (errno says why: ENOSPC, EDQUOT or EFBIG when
// the disk has no room for them).
Shared* map_shared(int fd);
void unmap_shared(Shared* shared);

// Whether the pending table holds `offset`.
bool pending_contains(const Shared& shared, std::uint64_t offset);
// Adds `offset` (the writer only); the slot used, kAlreadyPending, or kPendingFull.
inline constexpr int kAlreadyPending = -2;
inline constexpr int kPendingFull = -1;
int pending_insert(Shared& shared, std::uint64_t offset);
// Takes `offset` out again (the writer only); its slot is marked removed, so that the
// entries placed after it are still found.
inline constexpr std::uint64_t kRemoved = 1;
void pending_remove(Shared& shared, std::uint64_t offset);
// Empties the slots the writer filled (or, stale, the whole table).
void pending_clear(Shared& shared, const std::vector<int>& slots);
void pending_clear_all(Shared& shared);

// The commit request: raised by a waiting open file, read and cleared by the writer.
void raise_commit_request(Shared& shared);
bool commit_requested(const Shared& shared);
void clear_commit_request(Shared& shared);

}  // namespace qir::records::lockfile
