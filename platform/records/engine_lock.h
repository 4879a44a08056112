// The engine's writer lock of a store file, handed back without the engine.
//
// LMDB serialises the writers of a file with a lock in its lock file ("<file>-lock"),
// which every process that has the file open maps: a head of the magic 0xBEEFC0DE (4
// bytes) and the lock file's format (4: version 1, and 1 << 16 where readers are found
// by process locks, as on Linux), at byte 48 the file's last transaction number (8:
// a write transaction builds on the meta page of its parity, see write_check.h), and at
// byte 64 the writer lock, a process-shared robust POSIX mutex. A write transaction
// takes it when it begins and gives it back when it ends (commit or abort); nothing else
// of the lock file belongs to a writer.
//
// A write transaction that met a damaged page may have copied what the page said into
// the engine's own memory (a list of free pages as long as its damaged count): ending it
// through the engine (mdb_txn_abort) would free or walk that memory. It is left as it
// is instead, with its environment, and its writer lock is handed back here, so that
// the other programs that write the file go on at once.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qir::records {

// Unlocks the writer lock of the store file `data_file`, held by this thread, through
// this process's map of its lock file. False, and nothing done, when the lock file is
// not mapped here, is of another format, or its writer lock is not held by this thread.
bool hand_back_engine_writer(const std::filesystem::path& data_file);

// The last transaction number of the store file `data_file` as the engine's lock file
// keeps it, read through this process's map of it; false when it is not mapped here or
// is of another format.
bool engine_last_txnid(const std::filesystem::path& data_file, std::uint64_t& txnid);

}  // namespace qir::records
