// A journal's file: grown by whole entries, read back in bounded steps, emptied or
// written anew whole. One class serves every journal of the system (the marks journal,
// the run journals of the transfers and the goods entries).
//
// A journal is held one of two ways. open() holds it for the holder's whole length:
// an open-file-description lock on the whole file, that belongs to this object and
// vanishes when the process ends, however it ends, so a holder never waits for a dead
// one. open_unheld() opens it without a hold, for a caller that keeps other writers
// away with a lock of its own (a run lock). A new journal's name is made durable (its
// folder synced) before open() returns, and so are its folders' names, so no entry can
// outlive a power cut while its file does not.
//
// An entry is made durable at once (append()), or written now and made durable with the
// next sync() (write()), for a writer that makes several entries durable together.
//
// A journal is outside input: whatever its size, it is read in bounded steps, and one
// that holds more than its reader's bound is said to be so (Read::kPastBound), never
// read whole. Only a regular file is a journal: anything else at its name (a named
// pipe, a device) is refused at once, never waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qir::platform {

class JournalFile {
 public:
  enum class Opened {
    kDone,
    kBusy,    // another run holds the journal
    kFailed,  // with the system's reason in `why`
  };
  enum class Read {
    kDone,
    kPastBound,  // the file holds more bytes than the bound: nothing read
    kFailed,     // with the system's reason in `why`
  };

  JournalFile() = default;
  ~JournalFile() { close(); }
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens `file` (made when missing, with its folders; its folders' names up from `top`,
  // and its own, durable), waiting up to `wait_seconds` for its hold.
  Opened open(const std::filesystem::path& file, const std::filesystem::path& top, int wait_seconds,
              std::string* why);
  // Opens `file` without a hold, made when missing. False, with
  // the reason.
  bool open_unheld(const std::filesystem::path& file, std::string* why);

  // The journal's whole content, when it holds at most `bound` bytes.
  Read read(std::string* content, std::size_t bound, std::string* why) const;

  // Appends `entry` whole and makes it durable. False, with the reason: the entry may
  // then be on file in part (a reader's check tells).
  bool append(std::string_view entry, std::string* why);
  // Appends `entries` whole, made durable by the next sync(). False, with the reason.
  bool write(std::string_view entries, std::string* why);
  // Makes what write() appended durable (nothing to do when it appended nothing since).
  bool sync(std::string* why);

  // Empties the journal, durably. False, with the reason: its entries may then stay.
  bool empty(std::string* why) { return cut(0, why); }
  // Cuts the journal to its first `size` bytes, durably: a torn tail dropped, so that
  // what is appended next follows the whole entries. False, with the reason: the
  // bytes past `size` may then stay.
  bool cut(std::size_t size, std::string* why);

  // For a holder of open() whom a lock of its own keeps alone (no other holder can be),
  // or of open_unheld() whom another lock keeps alone (a run lock; its folder is then
  // made again as the programs make folders, and the new file is not held):
  // when the journal's name no longer names the file held (removed or replaced under the
  // hold: a temporary folder emptied by hand), puts the journal's whole content back
  // under its name, held and durable, its folders made again when missing, so that what
  // it holds outlives a cut of the run. `*remade` says whether it did. False, with the
  // reason, when it could not: the entries are then still in the file held, and only
  // there. True, doing nothing, when no file is open.
  bool keep_name(bool* remade, std::string* why);

  // Lets the journal go (its hold with it).
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  // Opens (or makes, with `mode`) the regular file `file` for appending; false, with the reason.
  bool open_file(const std::filesystem::path& file, mode_t mode, std::string* why);

  int fd_ = -1;
  bool unsynced_ = false;  // write() appended since the last sync
  std::filesystem::path file_, top_;  // its name, and of open() the folder its folders are made from
};

// The content of the journal `file` (not open), when it holds at most `bound` bytes; a
// missing file holds nothing.
JournalFile::Read read_journal(const std::filesystem::path& file, std::size_t bound, std::string* content,
                               std::string* why);

}  // namespace qir::platform
