// Record locks of one open file.
//
// A record lock is an open-file-description lock (F_OFD_SETLK) on one byte of the
// lock file beside the data file, at an offset hashed from the record's prime key.
// It belongs to the open file (not the process), works across processes and
// threads, and vanishes when the process dies.
//
// The lock file's shared pages (lock_file.h) count the locks that each open file
// holds, so that a reader can tell at once that nobody holds any lock and skip the
// system call that tests a record. Each locking open file owns one slot (itself
// held by an OFD lock, so a dead owner's slot is recognised and cleared). They also
// hold the pending table: records changed by a group not yet committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/records/indexed_file.h"
#include "platform/records/lock_file.h"
#include "platform/records/offset_set.h"
#include "platform/records/status.h"

namespace qir::records {

class RecordLocks {
 public:
  RecordLocks() = default;
  ~RecordLocks();
  RecordLocks(const RecordLocks&) = delete;
  RecordLocks& operator=(const RecordLocks&) = delete;

  // Opens (creating it when missing) the lock file. `locking`: this open file will
  // take locks (update mode) and needs a slot. "30" when the disk has no room for the
  // lock file's shared pages (`why` kDiskFull). An open file that only reads goes on
  // without them then: a program that holds record locks, or changes not yet committed,
  // has those pages, so no program can hold a record of a file whose lock file has
  // none; it still sees every lock that a program takes in the lock file. "30" at once
  // when the lock file is no regular file (kNotRegular), "30" or "37" when the system
  // refuses it (kRefused); `why` names the lock file.
  Status open(const std::filesystem::path& lock_file, bool locking, OpenProblem* why = nullptr);
  // Hands back every lock and closes the lock file.
  void close();

  // Takes the lock of the record with prime key `key`. "99" when another open file
  // holds it, "30" when the system refuses.
  Status lock(std::string_view key);
  // Hands back the lock of `key` (nothing when not held).
  void unlock(std::string_view key);
  // Hands back every lock.
  void unlock_all();
  // True when this open file holds the lock of `key`, in the kernel or listed.
  bool holds(std::string_view key) const;

  // Listed locks: while this open file's process holds the file's writer lock and no
  // other open file holds a record lock, a record lock can be the record's entry in
  // the pending table (kept by the caller) instead of a system call: every other open
  // file reads a pending record as "99". Before the writer lock goes, they become
  // kernel locks (harden).
  bool others_hold_none() const;
  void add_listed(std::uint64_t offset) { listed_.insert(offset); }
  bool holds_listed(std::uint64_t offset) const { return listed_.contains(offset); }
  // Forgets a listed lock; false when it was not one.
  bool drop_listed(std::uint64_t offset) { return listed_.erase(offset); }
  // Makes every listed lock a kernel lock (waiting out a reader that tests it a moment).
  void harden();
  // True when another open file holds the lock of `key`.
  bool held_by_other(std::string_view key) const;
  // How many record locks this open file holds.
  std::size_t held() const { return held_.size(); }

  // True when the pending table lists `key`: a group, of this process or of the
  // holder of the file's writer lock, has changed the record and not committed yet.
  bool pending(std::string_view key) const;
  // True when another open file (another process) holds the file's writer lock.
  bool writer_held_by_other() const;
  // Asks the holder of the file's writer lock to commit its group at once.
  void request_commit();

 private:
  bool anyone_holds_locks() const;
  void claim_slot();
  void clear_dead_slots();
  void count(std::int64_t delta);

  int fd_ = -1;
  lockfile::Shared* shared_ = nullptr;
  int slot_ = -1;
  OffsetSet held_;    // the lock bytes this open file holds in the kernel
  OffsetSet listed_;  // those it holds as pending-table entries
};

}  // namespace qir::records
