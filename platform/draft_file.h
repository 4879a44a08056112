// A draft: a new file of a folder, written under a temporary name and shown under its
// final name only once it is whole and on disk, so that a reader of the folder sees
// the whole file or none.
//
// While it is written, a draft is held: an open-file-description lock on the whole
// file, which the DraftFile owns and which vanishes when its process ends, however it
// ends. So a draft that a killed writer left behind is held by nobody, and
// remove_abandoned() tells it from one that a live writer, in this process or another,
// is writing.
//
// Every byte goes out through write(2) (the draft keeps its own buffer), every sync's
// status is acted on, and every step that fails says why, in the system's words.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qir::platform {

class DraftFile {
 public:
  enum class Result {
    kDone,
    kTaken,   // the name exists: the caller takes another one
    kFailed,  // with the system's reason in `why`
  };

  DraftFile() = default;
  // A draft never published is removed.
  ~DraftFile() { discard(); }
  DraftFile(const DraftFile&) = delete;
  DraftFile& operator=(const DraftFile&) = delete;

  // Creates `temp` as a new, empty file with the permissions `mode` (less the umask)
  // and holds it (a draft still open is removed first). kTaken when the name exists, or
  // when another writer's removal of abandoned drafts took it before it was held.
  Result create(const std::filesystem::path& temp, int mode, std::string* why);

  // Appends `bytes`, through a buffer. False, with the reason, when they could not be
  // written; the draft then stays as it was before the call or shorter, for discard().
  bool write(std::string_view bytes, std::string* why);

  // Writes out the buffer and makes the file's bytes durable. False, with the reason.
  bool sync(std::string* why);

  // The moment of publishing: gives the draft (synced first when sync() has not been
  // called since its last write) the name `final` (in the same
  // folder), never over a file that exists, and makes the name durable (the folder
  // synced); the file is then no draft any more, and is let go. kTaken: `final` exists,
  // and the file stays a draft, for another name. kFailed: the reason in `why`; a name
  // whose folder sync failed is taken back, so that no name shows that a power cut
  // could undo, and the file stays a draft.
  Result publish(const std::filesystem::path& final, std::string* why);

  // Gives the draft the name `to` (in the same folder), never over a file that exists,
  // and goes on holding it; the new name is not made durable (a folder sync, or the
  // publish that follows, does that). False, with the reason (EEXIST's when `to`
  // exists); the draft then keeps its name.
  bool move_to(const std::filesystem::path& to, std::string* why);

  // Lets the draft go as it is, under its name, for another program to finish (its
  // bytes are on disk once sync() has returned since its last write).
  void let_go() { close(); }

  // Removes the draft and lets it go (nothing when none is open).
  void discard();

  bool is_open() const { return fd_ >= 0; }
  // The temporary name of the open draft.
  const std::filesystem::path& temp() const { return temp_; }

 private:
  bool flush(std::string* why);
  void close();

  int fd_ = -1;
  std::filesystem::path temp_;
  std::string buffer_;
  bool dirty_ = false;  // written since the last sync
};

// Publishes a draft that its writer let go (`draft`, whole and on disk): as
// DraftFile::publish, gives it the name `final`, never over a file that exists, and
// makes the name durable, or takes the name back when the folder sync fails.
DraftFile::Result publish_left_draft(const std::filesystem::path& draft, const std::filesystem::path& final,
                                     std::string* why);

// Removes `file` when it is an abandoned draft: a plain file that nobody holds, its
// writer gone. True when it was removed; false when a writer holds it, when it is
// gone, no plain file, or cannot be removed.
bool remove_abandoned(const std::filesystem::path& file);

}  // namespace qir::platform
