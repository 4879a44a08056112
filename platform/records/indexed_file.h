// Indexed record files: the store's files and the jobs' work files.
//
// Fixed-length records with a unique prime key and up to four alternate keys, each
// one contiguous range of the record, with or without duplicates. Keys are ordered
// by unsigned bytes (NUL < blank < digits). The file is shared with the store system
// and the other programs: a read of a record that another open file holds reports
// "99" (see status.h for every value).
//
// The record area is the caller's: a read by key takes its key from the area, a
// successful read fills the area, and a failed one ("23", "99", ...) leaves it as it
// was. Every operation returns its status; `status()` repeats the last one.
//
// Changes are committed in groups (see store.h): at the latest 200 ms after a group's
// first change, at 30,000 changes, at a flush point, at the file's close, or at once
// when another program waits for the group. Durability by level: a committed group
// survives a killed process; a power cut may undo the last group committed since the
// last flush point, never more, and never corrupts the file; what was committed
// before a flush point or a close survives a power cut.
//
// When a group cannot be committed (a full disk, a failing device), its changes are
// lost and every open file of that store file in this process reports "30"
// (permanent error) at its next operation and at every one after it, close included;
// the file opens again afresh, as of its last commit. A job that meets "30" stops its
// walk and leaves the work for its next run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/status.h"

namespace qir::records {

// One key: a contiguous range of the record (position from 1, length in bytes).
struct Key {
  std::size_t pos = 1;
  std::size_t len = 0;
  bool duplicates = false;  // alternate keys only; the prime key is unique
  bool operator==(const Key&) const = default;
  // The key's bytes inside `record` (which holds them).
  std::string_view in(std::string_view record) const { return record.substr(pos - 1, len); }
};

// What a file is: record length, prime key, alternate keys (at most four).
struct Attributes {
  std::size_t record_length = 0;
  Key prime;
  std::vector<Key> alternates;
  bool operator==(const Attributes&) const = default;
};

// Why an open failed, for people: every failed open of a store file says which of
// these it met, so that every program words it the same way.
struct OpenProblem {
  enum class Kind {
    kNone,             // the open succeeded
    kMissing,          // "35": there is no such file
    kFolderMissing,    // "35": not even its folder exists (an empty or mistaken root)
    kNotRecordFile,    // "39": the file is no record file
    kOtherFormat,      // "39": a record file of another record format (`format`)
    kOtherAttributes,  // "39": a record file with another record length or other keys
    kShort,            // "30": shorter (`size` bytes) than its last used page needs (`needed`): cut short
    kDamaged,          // "30": its pages cannot be read: the file is damaged (`detail`: which
                       // part, when known: a meta page, its attributes record)
    kZeroedHead,       // "30": a store file whose head (its meta pages) is zeros: damaged
    kDiskFull,         // "30": no room on the disk for what the open must write
    kRefused,          // "30" or "37": the system refused (`detail` says why)
    kNotRegular,       // "30": what stands at its name (or at its lock file's) is no regular
                       // file: a named pipe, a device, a socket, a folder
  };
  Kind kind = Kind::kNone;
  int format = 0;
  std::uint64_t size = 0, needed = 0;
  std::string detail;
  // The name of the lock file beside the data file ("PRODUTO.VNL.lck", "PRODUTO.VNL-lock")
  // when the problem lies in it, not in the data file (kNotRegular, kRefused).
  std::string lock_file;
  // The reason in a few words (English, for tools and messages); "" for kNone.
  std::string text() const;
};

enum class OpenMode {
  kInput,   // read only; "35" when the file is missing
  kUpdate,  // read, write, rewrite, erase; reads lock; "35" when missing
  kOutput,  // creates the file, or empties it, and writes
  kExtend,  // adds records; "35" when missing
};

class IndexedFile {
 public:
  // `file` is a host path (the data file; its lock file lies beside it).
  IndexedFile(std::filesystem::path file, Attributes attributes);
  ~IndexedFile();  // closes the file if it is open
  IndexedFile(const IndexedFile&) = delete;
  IndexedFile& operator=(const IndexedFile&) = delete;

  // "35" for a missing file (input, update, extend); "39" when the file has other
  // attributes or is no record file (nothing changed); "41" when this object is already
  // open (left as it was); "30" for a file shorter than its last used page (cut short) or
  // otherwise damaged (a store file, NAME.VNL, cut before its second meta page or whose
  // head is zeros included), and when the disk has no room for a new file or for the
  // lock files of a first open (an open for input reads without the record locks'
  // shared pages then, see record_locks.h); "30" at once, without waiting, when the file
  // or a lock file beside it is no regular file (a named pipe, a device, a socket, a
  // folder). After a failed open, open_problem() says why.
  Status open(OpenMode mode);
  // Why the last open failed (kind kNone after one that succeeded).
  const OpenProblem& open_problem() const;
  // Commits what is pending, hands back this file's locks and closes. "42" when not open.
  Status close();
  bool is_open() const;

  // Reads the record whose key `key` (0 = prime, 1..4 = alternates) equals the
  // key bytes in `area`; for a key with duplicates, the first one written. In update
  // mode the record stays locked against other open files until it is released,
  // rewritten, another record is read, or the file is closed.
  Status read(std::string& area, int key = 0);

  // Positions at the first record whose key `key` is not less than the first
  // `length` bytes of that key in `area` (0 = the whole key). "23" when there is none.
  Status start(const std::string& area, int key = 0, std::size_t length = 0);

  // Reads the next record in the order of the key of the last start (prime key after
  // open). "10" at the end. On "99" the position does not move.
  Status read_next(std::string& area);

  // Hands back the lock of the record just read.
  Status release();

  // Adds the record. "22" when its prime key or a unique alternate key is taken.
  Status write(const std::string& area);
  // Replaces the record with the prime key of `area`. "23" when there is none, "22"
  // when a unique alternate key is taken by another record.
  Status rewrite(const std::string& area);
  // Deletes the record with the prime key of `area`. "23" when there is none.
  Status erase(const std::string& area);

  // Notes: short texts that a program keeps in the file beside its records, each under
  // a name of its own. No record read or walk sees them, nor does any other program's
  // view of the records (`vnl` dumps and checks records only); an emptied file (OPEN
  // OUTPUT) has none. A note set with a rewrite reaches the file in the same group as
  // the rewrite: after a killed process or a power cut both are there or neither is,
  // so that a program can tell from the file itself whether a change of its own
  // reached it (a moved stock, say, whatever other programs did to the record since).
  // A note belongs to the record it was set with: erasing that record, by any program,
  // erases it in the same change, so a record that another program writes again under
  // the same key carries no note of the record before.
  //
  // Rewrites as rewrite() does and, in the same group, makes `value` the note `name`
  // (an empty `value` removes it). The statuses of rewrite().
  Status rewrite_noted(const std::string& area, std::string_view name, std::string_view value);
  // The note `name` into `value`, this process's pending changes included; "23" when
  // there is none.
  Status read_note(std::string_view name, std::string& value);

  Status status() const;
  // True when an operation since the open reported "30" for damage it met (not for the
  // system or a full disk): `vnl check` tells more. Damage that the file's pages showed
  // in a fault, or that a change met, makes every operation report "30" until the file
  // is closed; a read that finds a record or key that cannot be of this file reports it
  // for that read alone.
  bool damaged() const;
  const Attributes& attributes() const;
  const std::filesystem::path& path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The attributes stored in the existing file `file` (how `vnl` learns a file's
// record length and keys). "35" when missing, "39" when it is no record file or one
// of another record format, "30" when it is damaged (`why` then says which, for people).
Status read_attributes(const std::filesystem::path& file, Attributes& out, OpenProblem& why);
Status read_attributes(const std::filesystem::path& file, Attributes& out, std::string* why = nullptr);

// The contract of a program that uses these files: it never rests with a group
// pending. Before it waits (for a command, the operator, a timer, a sleep, more input)
// it calls flush_point(), so that its changes are committed and their records handed
// back to the other programs before it rests; while it works, a group commits within
// the group age of its first change (at its next file operation) and at once when
// another program asks. There is no thread of the record files' own.
//
// Flush point: commits every pending group of changes of this process, on every open
// file, with the data synced. Called before the process waits or shows the outside
// world what the files say (a command run, a message box, a sleep, the event loop's
// idle wait, publishing an outbox file, deleting a file). "30" when a group of this
// process could not be committed since the previous flush point (here or earlier, at
// a commit by age or size): changes were lost, and the files that held them report
// "30" until they are closed.
Status flush_point();

// Commit point: commits every pending group of changes of this process, on every open
// file, each group's data synced as at any group commit; unlike a flush point it does
// not make durable what makes those groups the files' latest state. A killed process
// keeps them; a power cut may undo each file's last group committed since the last flush
// point (never more, never corrupting a file). For a job that must have its changes
// committed in a known order, and made durable all together later at a flush point.
// "30" as a flush point says it.
Status commit_point();

// Makes `before` run before each group of this process's changes is committed, on any
// file. When it returns false the group is not committed: its changes are lost as those
// of a failed commit are (its files report "30" until closed). A job that keeps a
// journal of its changes makes the journal durable there, so that no change reaches a
// store file before the journal entry that names it. One hook per process; an empty
// function removes it.
void set_before_commit(std::function<bool()> before);

}  // namespace qir::records
