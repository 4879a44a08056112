// The write log: every call by which a job's processes changed files under its root,
// with the bytes written, in the order they were made. The recording library
// (write_recorder.cpp, preloaded into the job's program and the programs it starts)
// writes it; the power-cut trials read it back and replay prefixes of it
// (crash_states.h).
//
// Format: entries back to back, each a Head and then its path, its second path and its
// data (the lengths in the head). Paths are relative to the root, "/" between names.
// A file is known by its inode number; the entry that opens it (kOpen) gives the
// inode's name, and the later entries name only the inode.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qir::e2e::write_log {

enum class Call : std::uint8_t {
  kStart,     // a process started: data holds its command line (arguments NUL-ended)
  kExit,      // a process ended by itself
  kOpen,      // a file or folder of `path` opened as inode `ino` (flags below)
  kWrite,     // `data` written into inode `ino` at offset `at`
  kResize,    // inode `ino` cut or extended (zeros) to `at` bytes
  kSync,      // inode `ino` (file or folder) synced: what was written to it is on disk
  kSyncAll,   // every file and folder synced
  kRename,    // `path` renamed to `path2` (replacing it)
  kLink,      // `path2` made a second name of the file at `path`
  kUnlink,    // the name `path` removed (a file, or an empty folder)
  kMkdir,     // the folder `path` made, as inode `ino`
};

// Flags of kOpen.
enum : std::uint8_t {
  kCreated = 1,     // the name was made by this open
  kTruncated = 2,   // the file was emptied by this open
  kFolder = 4,      // the inode is a folder
  kSyncWrites = 8,  // every write through this open is on disk when it returns (O_SYNC, O_DSYNC)
  kFound = 16,      // a file found open without its opening call seen (a library's own open):
                    // `data` holds its whole content as found
};

struct Head {
  std::uint32_t size;  // of the whole entry, head included
  Call call;
  std::uint8_t flags;
  std::uint16_t unused;
  std::int32_t pid;
  std::uint32_t path_size, path2_size;
  std::uint64_t ino;
  std::int64_t at;
  std::int64_t time;  // when the call returned: nanoseconds of CLOCK_MONOTONIC
};

struct Entry {
  Call call = Call::kStart;
  std::uint8_t flags = 0;
  std::int32_t pid = 0;
  std::uint64_t ino = 0;
  std::int64_t at = 0;
  std::int64_t time = 0;
  std::string path, path2, data;
};

// Every whole entry of the log at `file` (a cut last entry is left out).
inline std::vector<Entry> read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Entry> entries;
  for (std::size_t at = 0; at + sizeof(Head) <= bytes.size();) {
    Head h;
    std::memcpy(&h, bytes.data() + at, sizeof h);
    if (h.size < sizeof h || at + h.size > bytes.size() || h.path_size + h.path2_size > h.size - sizeof h) break;
    const char* p = bytes.data() + at + sizeof h;
    Entry e;
    e.call = h.call;
    e.flags = h.flags;
    e.pid = h.pid;
    e.ino = h.ino;
    e.at = h.at;
    e.time = h.time;
    e.path.assign(p, h.path_size);
    e.path2.assign(p + h.path_size, h.path2_size);
    e.data.assign(p + h.path_size + h.path2_size, h.size - sizeof h - h.path_size - h.path2_size);
    entries.push_back(std::move(e));
    at += h.size;
  }
  return entries;
}

}  // namespace qir::e2e::write_log
