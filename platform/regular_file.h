// Opening a file that must be a regular file: a store file, its lock files, a journal,
// a reply, a line or byte file. Whatever stands at its name (a named pipe, a device, a
// socket, a folder), the open never waits for it: anything but a regular file is
// refused at once, and the caller says so with a status and a line.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qir::platform {

// What open_regular gave.
struct RegularFile {
  int fd = -1;          // the open file (the caller closes it); -1 when not opened
  int error = 0;            // open(2)'s errno when the open failed (EISDIR for a folder)
  bool other_kind = false;  // something stands at the name that is no regular file: not opened
  bool opened() const { return fd >= 0; }
  // Why it was not opened, for people: the system's words, or "not a regular file".
  std::string why() const;
};

// Opens `file` as open(2) would with `flags` (O_CLOEXEC and O_NOCTTY added) and
// `mode`, without waiting for a pipe's other end or a device, and keeps it open only
// when it is a regular file (a link to one included). The file is then open in the
// blocking mode that `flags` asks for.
RegularFile open_regular(const std::filesystem::path& file, int flags, mode_t mode = 0664);

// Whether something that is no regular file stands at `file` (a link followed): a
// named pipe, a device, a socket, a folder. False when nothing stands there, or a
// regular file does.
bool other_than_regular(const std::filesystem::path& file);

}  // namespace qir::platform
