// A claim on one file of the root, so that no two programs act on it at once: the
// upload jobs of a monitor and of the uploader, which send the same outbox folder,
// never post one file twice.
//
// The claim is an exclusive lock on the whole open file (flock), taken at once or not
// at all: it belongs to this object, and vanishes when the object goes or the process
// ends, however it ends, so a claim is never left behind. It holds up only another
// claim: reading the file, and removing it, go on as before. A claim is taken only on
// the file that the name shows once the lock is held, so a program that claims a file
// after another one has sent and removed it finds nothing to claim.
#pragma once

#include <filesystem>
#include <string>

namespace qir::platform {

class FileClaim {
 public:
  enum class Claimed {
    kDone,    // held: `file` is there, a plain file, and no other claim holds it
    kBusy,    // another claim holds it (another program is acting on it)
    kGone,    // there is no file of that name (any more), or it is not a plain file
    kFailed,  // with the system's reason in `why`
  };

  FileClaim() = default;
  ~FileClaim() { release(); }
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  // Claims `file` (a claim held before is let go first).
  Claimed claim(const std::filesystem::path& file, std::string* why);

  // Lets the file go.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qir::platform
