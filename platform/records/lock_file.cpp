/*
 * Maps the shared pages of the lock file and keeps their pending table, an open-addressed hash
 * table of record lock bytes with linear probing, where 0 marks a free slot and kRemoved a removed
 * one. Every word is read and written through std::atomic_ref, since other processes map the same
 * pages. The writer inserts, removes and clears entries; any open file asks pending_contains,
 * which skips probing while the count is zero. offset_of yields the lock bytes these entries hold.
 */
#include "platform/records/lock_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qir::records::lockfile {

namespace {

std::atomic_ref<std::uint64_t> word(std::uint64_t& w) { return std::atomic_ref<std::uint64_t>(w); }
std::uint64_t load(const std::uint64_t& w) { return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(w)).load(); }

// The top 16 bits of the 64-bit product give a slot below kPendingSlots.
std::size_t home(std::uint64_t offset) { return static_cast<std::size_t>((offset * 0x9E3779B97F4A7C15ULL) >> 48); }
static_assert(kPendingSlots == (1u << 16));

}  // namespace

std::uint64_t offset_of(std::string_view key) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // The result lies in 2^61 to 2^62 - 2, so it is never 0 or kRemoved and never meets the writer
  // or slot bytes.
  return kRecordBase + (h % (kRecordBase - 1));
}

Shared* map_shared(int fd) {
  // The pages are given their blocks now: a page of a sparse file, first touched on a
  // full disk, would end the process with SIGBUS.
  const int rc = posix_fallocate(fd, 0, sizeof(Shared));
  // Where the filesystem cannot allocate, the file is only grown, never cut back, so existing
  // shared content stays.
  if (rc == EOPNOTSUPP || rc == EINVAL) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return nullptr;
    if (st.st_size < static_cast<off_t>(sizeof(Shared)) && ftruncate(fd, sizeof(Shared)) != 0) return nullptr;
  } else if (rc != 0) {
    // posix_fallocate returns its error rather than setting errno.
    errno = rc;
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<Shared*>(p);
}

void unmap_shared(Shared* shared) {
  if (shared != nullptr) munmap(shared, sizeof(Shared));
}

// The slot of `offset` (its home slot, then the next ones, past removed entries), or -1.
int pending_find(const Shared& shared, std::uint64_t offset) {
  // Probing stops at a free slot but passes removed ones; no real offset equals kRemoved.
  for (std::size_t i = home(offset), n = 0; n < kPendingSlots; ++n, i = (i + 1) % kPendingSlots) {
    const std::uint64_t v = load(shared.pending[i]);
    if (v == offset) return static_cast<int>(i);
    if (v == 0) return -1;
  }
  return -1;
}

bool pending_contains(const Shared& shared, std::uint64_t offset) {
  return load(shared.pending_count) != 0 && pending_find(shared, offset) >= 0;
}

int pending_insert(Shared& shared, std::uint64_t offset) {
  int free = -1;
  // Only half the table is probed, so a longer run reports kPendingFull. A removed slot is reused
  // only once a free slot shows the offset is not further on.
  for (std::size_t i = home(offset), n = 0; n < kPendingSlots / 2; ++n, i = (i + 1) % kPendingSlots) {
    const std::uint64_t v = load(shared.pending[i]);
    if (v == offset) return kAlreadyPending;
    if (v == kRemoved && free < 0) free = static_cast<int>(i);
    if (v == 0) {
      if (free < 0) free = static_cast<int>(i);
      word(shared.pending_count).fetch_add(1);
      word(shared.pending[free]).store(offset);
      return free;
    }
  }
  return kPendingFull;
}

void pending_remove(Shared& shared, std::uint64_t offset) {
  const int i = pending_find(shared, offset);
  if (i < 0) return;
  word(shared.pending[i]).store(kRemoved);
  word(shared.pending_count).fetch_sub(1);
}

void pending_clear(Shared& shared, const std::vector<int>& slots) {
  for (int i : slots) word(shared.pending[i]).store(0);
  // The count is set, not lowered, because the given slots hold all entries.
  word(shared.pending_count).store(0);  // every entry was the writer's
}

void pending_clear_all(Shared& shared) {
  for (auto& w : shared.pending) word(w).store(0);
  word(shared.pending_count).store(0);
}

void raise_commit_request(Shared& shared) { word(shared.commit_request).store(1); }
bool commit_requested(const Shared& shared) { return load(shared.commit_request) != 0; }
void clear_commit_request(Shared& shared) { word(shared.commit_request).store(0); }

}  // namespace qir::records::lockfile
