// One store file as this process sees it: its LMDB environment, its tables, the
// read snapshot that its reads share, and its pending group of changes.
//
// Format on disk: one LMDB environment in the data file itself (MDB_NOSUBDIR; the
// engine's own lock file is "<file>-lock"). Tables:
//   "records"        prime key -> the record's stored form (record_format.h): 8 bytes
//                    (big endian) of the write sequence of each alternate key that
//                    allows duplicates, then the record's bytes in compact form
//   "alt1".."alt4"   alternate key bytes -> prime key (unique keys), or
//                    alternate key bytes + 8-byte sequence -> prime key (duplicates:
//                    the sequence keeps them in the order they were written)
//   "meta"           "attributes" -> the record format and the declared attributes
//                    (text, see format_attributes); "sequence" -> the last sequence given;
//                    "note/<name>" -> a program's note (indexed_file.h);
//                    "noted/<prime key><name>" -> "" : the note <name> belongs to the
//                    record of that prime key (set with its rewrite) and goes with it
//                    when the record is erased (every prime key of a file has one
//                    length, so the prefix names one record)
// Keys compare as unsigned bytes (LMDB's default).
//
// Group commit: the changes of this process collect in one write transaction per
// file, committed at the first of: 200 ms after its first change or 30,000 changes
// (both checked at the next operation on any file, and at idle, which is a flush
// point), the file's close, a flush point, or a commit request from another process.
// Another process raises that request in the lock file's shared pages when it meets
// "99" on a record that waits in the group, or when it must wait for the file's
// writer lock; the holder reads it at every file operation (one shared-memory read)
// and commits at once, so a waiting program sees the change within milliseconds while
// a bulk job keeps large groups. A group holds the file's writer lock (see
// take_writer); a process that would have to wait for one first commits all its
// groups, so two processes never wait for each other; a stop of the program ends
// such a wait, and the program (platform/stop.h). One thread per process uses the
// files.
//
// Durability by level, the promise of these files:
//   - A group commit writes the group's data pages and syncs them; the meta page that
//     makes the group the file's latest state is written but may wait for the next
//     sync (LMDB's MDB_NOMETASYNC). A power cut may then undo at most the last
//     group, and never corrupts the file: the older meta page still names a whole,
//     synced state.
//   - A flush point (before a command runs, a message box, the sleep of a "99" loop,
//     publishing an outbox file, deleting a file, the event loop's idle wait) and a
//     file's close make everything committed durable, data and meta.
//   - A killed process loses only its uncommitted group: what it committed stays.
//   There is no unsynced mode.
//
// A store file that no open file of this process uses any more stays open in the
// process (parked, the last 16 such files), with its mapping of the file: the next
// opening reads the pages this process has already touched without a page fault each,
// which on a virtual machine costs more than reading the record. A parked store holds
// no snapshot, lock or group, so other programs see no difference. It closes instead
// of serving again when the file at its path is another one or shorter than it was
// (removed and made again, cut short), at a flush point when its file was removed,
// and at its release when a group or a sync of it failed (the file then opens afresh).
#pragma once

#include <lmdb.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/records/fault_guard.h"
#include "platform/records/indexed_file.h"
#include "platform/records/lock_file.h"
#include "platform/records/record_format.h"

namespace qir::records {

// The key of a program's note in the meta table is this prefix and the note's name.
inline constexpr std::string_view kNotePrefix = "note/";
// The key that ties a note to the record it was set with: this prefix, the record's
// prime key and the note's name.
inline constexpr std::string_view kNoteOwnerPrefix = "noted/";

class Store {
 public:
  // The store file at `path`, opened in this process (shared by its open files).
  // `want`: the attributes the caller declares (nullptr: take the file's). "35"
  // when missing and `create` is false; "39" when the file has other attributes or is
  // no record file; "30" when it is shorter than its last used page (cut short) or its
  // pages cannot be read, or when a new file finds no room on the disk.
  // `why`: on failure, the reason for people.
  static Status acquire(const std::filesystem::path& path, const Attributes* want, bool create,
                        Store*& out, OpenProblem* why = nullptr);
  // Gives back what acquire gave; the last user closes the environment.
  static void release(Store* store);

  const Attributes& attributes() const { return attributes_; }
  const std::string& id() const { return id_; }
  // Closes the environment and deletes this store, which no open file uses and which
  // the caller has already taken out of this process's list of stores.
  void shut();
  MDB_env* env() const { return env_; }
  MDB_dbi table(int key) const { return key == 0 ? records_ : alts_[key - 1]; }
  MDB_dbi records() const { return records_; }
  // The table of the file's own values (attributes, sequence) and of its notes.
  MDB_dbi meta() const { return meta_; }

  // The transaction reads use: the pending group when there is one (our own
  // changes), else a read snapshot that is the file's latest commit.
  // "30" on failure. `serial` changes whenever the returned view may have changed.
  Status reading(MDB_txn*& txn);
  std::uint64_t serial() const { return serial_; }
  bool in_group() const { return group_ != nullptr; }
  // True when the read snapshot may be older than the file's latest commit.
  bool behind();

  // Whether bytes that the engine gave for a read lie in this file's map. In a
  // damaged file a page pointer can send the engine anywhere; what it gives from there
  // is not read. Within a group (whose pages may lie in memory of their own) always true.
  bool inside(std::string_view bytes) const {
    return group_ != nullptr || map_begin_ == nullptr ||
           (bytes.data() >= map_begin_ && bytes.data() <= map_end_ &&
            bytes.size() <= static_cast<std::size_t>(map_end_ - bytes.data()));
  }

  // The check of write_check.h of the file as a read snapshot of its latest commit sees
  // it, held for the whole walk (so that other programs' commits meanwhile take no page
  // of it): "" when the file is sound, else what is damaged. `begun` is "30" when no
  // snapshot could begin (then nothing was checked).
  std::string check_snapshot(Status& begun);

  // The group's transaction, begun when there is none.
  Status changing(MDB_txn*& txn);
  // The group's cursor on the records table (nullptr when it cannot be opened).
  MDB_cursor* records_cursor();
  // Counts one change (and commits when the group is full).
  Status changed();
  // Lists the record with prime key `prime` in the pending table, so that other open
  // files report it locked until the group is committed. False when the table is
  // full (the caller commits the group).
  bool note_pending(std::string_view prime);
  // The same by lock byte: whether it was added, was there already, or found no room.
  enum class Listed { kAdded, kThere, kFull };
  Listed list_pending(std::uint64_t offset);
  // Takes a record out of the pending table (a listed lock given back unchanged).
  void unlist_pending(std::uint64_t offset);
  // True when one open file of this process uses the store file.
  bool sole_user() const { return users_ == 1; }
  // The next duplicate sequence (inside the group).
  std::uint64_t next_sequence();
  // Deletes the notes set with the rewrites of the record `prime` (it is being erased:
  // a record written again under that key is another record, and has none). An LMDB
  // error code, 0 when done.
  int drop_record_notes(MDB_txn* txn, std::string_view prime);
  // Empties every table, notes included, committed at once.
  Status empty();

  // Commits the pending group; after it, `on_commit` callbacks hand back locks.
  Status commit();
  // A change of the group failed with the engine's `rc`, which ended the group: a
  // damaged page (the engine met one where a change must read) marks the file damaged
  // (see mark_damaged); any other failure is that of the group's commit.
  void change_failed(int rc);
  // Commits this process's pending groups that are old enough, or that another
  // process has asked to be committed.
  static void tick();
  // Asks the process holding the file's writer lock to commit its group at its next
  // file operation (another process's group holds a record we want, or the writer
  // lock we wait for).
  void request_commit();
  // Makes what was committed durable, meta page included (see above).
  Status sync();
  // What call() returns when a fault of a damaged or cut file ended the engine's work
  // (outside the engine's own codes).
  static constexpr int kFaulted = -30600;
  // Runs `op`, one or a few calls of the engine or reads of this store's mapped pages
  // that make nothing with a destructor (fault_guard.h), guarded: what `op` returned, or
  // kFaulted when a fault of a damaged or cut file ended it (the store is then damaged,
  // see mark_damaged). Only the engine's work goes here: a fault in our own code ends the
  // program as any fault of ours does.
  template <class Op>
  int call(Op&& op) {
    int rc = 0;
    if (guarded([&] { rc = op(); })) return rc;
    mark_damaged();
    return kFaulted;
  }
  // Copies `mapped`, bytes the engine gave from this file's pages, into `out`; false when
  // a fault ended the copy (the store is then damaged).
  bool copy(std::string_view mapped, std::string& out);
  // The same as call(), for a status: "30" after a fault.
  template <class Op>
  Status safely(Op&& op) {
    Status st = kOk;
    if (call([&] {
          st = op();
          return 0;
        }) == kFaulted)
      return kIoError;
    return st;
  }
  // The file's pages could not be read (a page past its end, a damaged page): its
  // group is given up (left to the engine no more, see give_up_group), every open file
  // of it reports "30" until it is closed, it closes at its release (and opens afresh
  // after), and a line on stderr names it. Called outside every guarded operation.
  void mark_damaged();
  bool damaged() const { return damaged_; }
  // Counts the groups of this store: an engine cursor opened in one group is the
  // engine's to close once the group has ended.
  std::uint64_t group_number() const { return group_number_; }
  // A walk that visits a large share of the file maps the whole file into this
  // process's page tables at once, instead of taking a page fault for each page it
  // first touches: once while the file stays open in this process (parked included),
  // again when the file has grown since, and only when the walk has read at least
  // `walked` records, a quarter of the file's pages or more.
  // Nothing happens when the system cannot (it is only a hint).
  void map_ahead(std::size_t walked);

  // The age at which a group commits (200 ms: long enough that bulk work of random keys
  // reaches the group size, instead of rewriting the tree every few thousand changes)
  // and the changes at which it commits (30,000: each group writes and syncs every page
  // it changed, scattered over the file, so a bulk job of random keys writes fewer pages
  // in fewer, larger groups: updating the 100,000 records of a product file in groups
  // of 30,000 writes about a sixth fewer pages than in groups of 20,000; the lock file's
  // pending table holds a full group at less than half full). A test
  // that watches one cause of a commit alone sets the others aside in its own process,
  // and sets them back.
  static void set_group_age(std::chrono::milliseconds age);
  static constexpr std::chrono::milliseconds kGroupAge{200};
  static void set_group_changes(std::size_t changes);
  static constexpr std::size_t kGroupChanges = 30000;
  // Commits every pending group of this process (a group that fails marks its
  // open files, see watch) and lets idle read snapshots go.
  static void commit_all();
  // Flush point: commit_all, then "30" when a group of this process could not be
  // committed since the last flush point (here or at any earlier commit).
  static Status flush_all();
  // Commit point: the same without syncing the files.
  static Status commit_only();

  // Callbacks of each open file: `harden` before the group's end hands the writer
  // lock back and empties the pending table (and before a second open file joins),
  // `after_commit` after it; `committed` is false when the group could not be
  // committed (its changes are lost).
  void watch(void* who, std::function<void()> harden, std::function<void(bool committed)> after_commit);
  void unwatch(void* who);

 private:
  Store() = default;
  Status open_env(const std::filesystem::path& path, const Attributes* want, bool create, OpenProblem& why);
  Status open_engine(const std::filesystem::path& path, bool create, OpenProblem& why);
  Status check_size(OpenProblem& why) const;
  void learn_map();
  Status sync_new_file(const std::filesystem::path& path, OpenProblem& why);
  void attributes_problem(OpenProblem& why) const;
  Status create_tables(const Attributes& a, OpenProblem& why);
  int drop_notes(MDB_txn* txn);
  Status open_tables(OpenProblem& why);
  bool attributes_sound(const std::string& text);
  Status begin_txn(unsigned flags, MDB_txn** txn);
  // Before anything of the file is read, at a program's first open of it (a new
  // environment) and when a parked store is taken back into use: what the engine will
  // read and trust, and the records' agreement with their keys (write_check.h). A damaged
  // page can send the engine's reads into a loop that never ends, which no fault guard
  // ends. "30" when the file fails: it is damaged, and it is not opened (a line on stderr
  // names it and the damage; `why` says it too). The walk reads every page of the file:
  // it is skipped while the file is as the last writer found it sound or left it by a
  // commit (the lock file's shared pages keep that state: last transaction, inode, size
  // and modification time), or as this environment found it sound, so that a job that
  // reads a large file at each run walks it only when something other than our
  // programs changed it. A walk that finds the file sound notes it so, when no writer is
  // at work (see note_sound_if_idle).
  Status check_before_reading(OpenProblem& why);
  static constexpr int kSnapshotTries = 100;  // snapshots begun, while other programs' commits keep coming
  // Before the first group of each open: the same check (write_check.h). "30" when the
  // file fails: it is damaged, and nothing of it is changed. An environment that has
  // passed it once skips it while the file is as the last writer found it sound or left
  // it, or as this environment found it sound, so that a job that opens a large file for
  // a few changes at each run walks it once, not at every run. A new environment (a
  // program's first open of the file) always walks it before its first change, whatever
  // the lock file says: the first open's read skips the walk on the lock file's word alone.
  Status check_before_writing();
  struct FileState {
    std::uint64_t txnid = 0, inode = 0, size = 0, mtime = 0;
    bool operator==(const FileState&) const = default;
  };
  // The data file's state as a change would build on it; false when it cannot be told.
  bool file_state(FileState& out);
  // Notes `state` in the lock file as sound (a state of none: nothing known); the writer only.
  void note_sound(const FileState& state);
  // The same by a program that found the file sound in `state` without writing: only
  // when it can take the writer lock at once (no writer at work) and the file is still
  // in that state.
  void note_sound_if_idle(const FileState& state);
  // The state that the lock file keeps as sound (none when its shared pages are not mapped).
  FileState noted_sound() const;
  // A group that met damage: its transaction is left to the engine no more (its memory
  // may hold what the damaged pages said), and the engine's writer lock goes back to the
  // other programs at once (engine_lock.h); the environment stays as it is until the
  // program ends.
  void give_up_group();
  void abort_group();
  void say_damaged();
  void say_not_written(int rc) const;
  // Why the engine's `rc` kept a write from the file, for people: our words (a full disk
  // is "disco cheio"), then the engine's.
  std::string write_failure(int rc) const;
  void after_group(bool committed);
  void ensure_room();
  Status open_lock_file();
  Status take_writer();
  void give_writer();
  bool commit_requested() const;
  // Parking (see above): park at the last release, unpark at the next acquire (false:
  // the store no longer serves and must close), close_env closes and forgets it.
  void park();
  bool unpark();
  void close_env();
  static constexpr std::size_t kParked = 16;
  // The status of the file this store has open (not of the path, which may now name
  // another file); false when the system cannot tell.
  bool file_stat(struct stat& st) const;

  std::string id_;
  std::filesystem::path path_;
  int lock_fd_ = -1;  // the lock file, for the writer lock
  lockfile::Shared* shared_ = nullptr;  // its shared pages
  std::vector<int> pending_slots_;      // pending-table slots this group filled
  MDB_env* env_ = nullptr;
  const char* map_begin_ = nullptr;  // the engine's map of the file (see inside); nullptr: unknown
  const char* map_end_ = nullptr;
  MDB_dbi records_ = 0, meta_ = 0;
  MDB_dbi alts_[4] = {};
  Attributes attributes_;
  int format_ = 0;  // the file's record format, once read
  int users_ = 0;

  MDB_txn* reader_ = nullptr;  // reset or live
  bool reader_live_ = false;
  MDB_txn* group_ = nullptr;
  MDB_cursor* group_cursor_ = nullptr;  // on the records table, in group_
  std::chrono::steady_clock::time_point group_start_;
  std::size_t group_changes_ = 0;
  std::uint64_t sequence_ = 0;
  bool sequence_loaded_ = false;
  std::uint64_t serial_ = 1;
  bool unsynced_ = false;  // a group was committed since the last full sync
  off_t mapped_ahead_ = 0;  // the file's size when it was last mapped ahead
  bool failed_ = false;       // a group or a sync failed: the environment closes at release
  bool fresh_ = false;        // the open made the file (it was missing or empty)
  bool damaged_ = false;
  bool check_due_ = true;     // an open since the last check before writing (see check_before_writing)
  bool checked_ = false;      // this environment's file passed the check once
  FileState checked_state_;   // the file's state when this environment last found it sound, or made it
  bool abandoned_ = false;    // a group given up left the environment to no one (see give_up_group)
  std::uint64_t group_number_ = 0;  // see group_number
  off_t parked_size_ = -1;    // the file's size when it was parked
  struct Watcher {
    void* who;
    std::function<void()> harden;
    std::function<void(bool committed)> after_commit;
  };
  std::vector<Watcher> watchers_;
};

// The attributes as stored in the file, with the record format (record_format.h):
// "F2 L943 P1:6 A7:40:D A47:14:U". Files of format 1 carry no "F".
std::string format_attributes(const Attributes& a);
bool parse_attributes(std::string_view text, Attributes& out, int* format = nullptr);
// Whether `a` can be a file's attributes (keys inside the record, at most four alternates).
bool valid_attributes(const Attributes& a);

}  // namespace qir::records
