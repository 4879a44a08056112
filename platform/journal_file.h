// A run's journal file: held by one run at a time for the run's whole length, grown by
// whole entries each made durable before the call returns, and emptied once what the
// entries announce is durable elsewhere.
//
// The hold is an open-file-description lock on the whole file: it belongs to this
// object and vanishes when the process ends, however it ends, so a run never waits for
// a dead one. A new journal's name is made durable (its folder synced) before open()
// returns, and so are its folders' names, so no entry can outlive a power cut while its
// file does not.
#pragma once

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

  JournalFile() = default;
  ~JournalFile() { close(); }
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens `file` (made when missing, with its folders; its folders' names up from `top`,
  // and its own, durable), waiting up to `wait_seconds` for its hold.
  Opened open(const std::filesystem::path& file, const std::filesystem::path& top, int wait_seconds,
              std::string* why);

  // The journal's whole content. False, with the reason.
  bool read(std::string* content, std::string* why) const;

  // Appends `entry` whole and makes it durable. False, with the reason: the entry may
  // then be on file in part (a reader's check tells).
  bool append(std::string_view entry, std::string* why);

  // Empties the journal, durably. False, with the reason: its entries may then stay.
  bool empty(std::string* why);

  // Lets the journal go (its hold with it).
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qir::platform
