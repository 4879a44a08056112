// One store file as this process sees it: its LMDB environment, its tables, the
// read snapshot that its reads share, and its pending group of changes.
//
// Format on disk: one LMDB environment in the data file itself (MDB_NOSUBDIR; the
// engine's own lock file is "<file>-lock"). Tables:
//   "records"        prime key -> record bytes, then 8 bytes (big endian) of the
//                    write sequence of each alternate key that allows duplicates
//   "alt1".."alt4"   alternate key bytes -> prime key (unique keys), or
//                    alternate key bytes + 8-byte sequence -> prime key (duplicates:
//                    the sequence keeps them in the order they were written)
//   "meta"           "attributes" -> the declared attributes (text, see
//                    format_attributes); "sequence" -> the last sequence given
// Keys compare as unsigned bytes (LMDB's default).
//
// Group commit: the changes of this process collect in one write transaction per
// file, committed (synced) when it is a few milliseconds old (checked at the next
// operation on any file), holds a few thousand changes, at the file's close and at
// every flush point. A group holds the file's writer lock (see take_writer); a
// process that would have to wait for one first commits all its groups, so two
// processes never wait for each other. One thread per process uses the files.
#pragma once

#include <lmdb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/records/indexed_file.h"
#include "platform/records/lock_file.h"

namespace qir::records {

class Store {
 public:
  // The store file at `path`, opened in this process (shared by its open files).
  // `want`: the attributes the caller declares (nullptr: take the file's). "35"
  // when missing and `create` is false; "39" when the file has other attributes.
  static Status acquire(const std::filesystem::path& path, const Attributes* want, bool create,
                        Store*& out);
  // Gives back what acquire gave; the last user closes the environment.
  static void release(Store* store);

  const Attributes& attributes() const { return attributes_; }
  MDB_dbi table(int key) const { return key == 0 ? records_ : alts_[key - 1]; }
  MDB_dbi records() const { return records_; }

  // The transaction reads use: the pending group when there is one (our own
  // changes), else a read snapshot that is the file's latest commit.
  // "30" on failure. `serial` changes whenever the returned view may have changed.
  Status reading(MDB_txn*& txn);
  std::uint64_t serial() const { return serial_; }
  bool in_group() const { return group_ != nullptr; }
  // True when the read snapshot may be older than the file's latest commit.
  bool behind() const;

  // The group's transaction, begun when there is none.
  Status changing(MDB_txn*& txn);
  // Counts one change (and commits when the group is full).
  Status changed();
  // Lists the record with prime key `prime` in the pending table, so that other open
  // files report it locked until the group is committed. False when the table is
  // full (the caller commits the group).
  bool note_pending(std::string_view prime);
  // The next duplicate sequence (inside the group).
  std::uint64_t next_sequence();
  // Empties every table, committed at once.
  Status empty();

  // Commits the pending group; after it, `on_commit` callbacks hand back locks.
  Status commit();
  // Commits this process's pending group when it is old enough.
  static void tick();
  // Commits every pending group of this process (a group that fails marks its
  // open files, see watch) and lets idle read snapshots go.
  static void commit_all();
  // Flush point: commit_all, then "30" when a group of this process could not be
  // committed since the last flush point (here or at any earlier commit).
  static Status flush_all();

  // Callbacks run after each commit of this store's group: `committed` is false
  // when the group could not be committed (its changes are lost).
  void watch(void* who, std::function<void(bool committed)> after_commit);
  void unwatch(void* who);

 private:
  Store() = default;
  Status open_env(const std::filesystem::path& path, const Attributes* want, bool create);
  Status create_tables(const Attributes& a);
  Status open_tables();
  Status begin_txn(unsigned flags, MDB_txn** txn);
  void abort_group();
  void after_group(bool committed);
  void ensure_room();
  Status take_writer();
  void give_writer();

  std::string id_;
  std::filesystem::path path_;
  int lock_fd_ = -1;  // the lock file, for the writer lock
  lockfile::Shared* shared_ = nullptr;  // its shared pages
  std::vector<int> pending_slots_;      // pending-table slots this group filled
  MDB_env* env_ = nullptr;
  MDB_dbi records_ = 0, meta_ = 0;
  MDB_dbi alts_[4] = {};
  Attributes attributes_;
  int users_ = 0;

  MDB_txn* reader_ = nullptr;  // reset or live
  bool reader_live_ = false;
  MDB_txn* group_ = nullptr;
  std::chrono::steady_clock::time_point group_start_;
  std::size_t group_changes_ = 0;
  std::uint64_t sequence_ = 0;
  bool sequence_loaded_ = false;
  std::uint64_t serial_ = 1;
  std::vector<std::pair<void*, std::function<void(bool committed)>>> watchers_;
};

// The attributes as stored in the file: "L943 P1:6 A7:40:D A47:14:U".
std::string format_attributes(const Attributes& a);
bool parse_attributes(std::string_view text, Attributes& out);
// Whether `a` can be a file's attributes (keys inside the record, at most four alternates).
bool valid_attributes(const Attributes& a);

}  // namespace qir::records
