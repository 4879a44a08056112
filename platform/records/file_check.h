// The check of a store file's inner agreement: what a killed process or a failed
// write must never leave behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qir::records {

// What check_file found.
struct FileCheck {
  std::size_t records = 0;  // records held
  std::string fault;        // the first disagreement, for a console line; "" when none
  bool ok() const { return fault.empty(); }
};

// Opens the store file `file` as of its last commit (its open checks it, write_check.h,
// unless it is as its last writer left it) and checks, in a snapshot of its own, every
// page that a read or a change would trust or spread damage from (write_check.h: each
// page in one place, a table or the free list, inside the file; page headers agreeing
// with their nodes; keys in order; the records against their keys); then, in one
// snapshot through the engine: its declared attributes are sound; every record has the
// record length and lies under its own prime key; every alternate key gives exactly
// the records there are, each under that key's bytes of the record (and its write
// sequence, for a key with duplicates); no sequence lies beyond the last one given.
// Then each key is read as the programs read it (START, then READ NEXT to the end),
// which must give every record. A file that cannot be opened is a fault too.
FileCheck check_file(const std::filesystem::path& file);

}  // namespace qir::records
