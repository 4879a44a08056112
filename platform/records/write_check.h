// The pages of a store file as the engine will read and trust them, and its records as
// the programs rely on them: checked when a program first opens the file, and before the
// first change of each open.
//
// A change of the file (an LMDB write transaction) reads the newest meta page, the
// pages of every table it walks and the free-page table, and trusts them: it takes the
// pages listed as free for its new pages, copies the free table's lists into its own
// memory as their counts say, and writes nodes into pages where their headers say there
// is room. A damaged list there makes it write outside its memory, a live page listed
// as free is written over (the records on it are lost, or appear twice), a page header
// that disagrees with its nodes makes it write over other nodes. A read trusts the
// pages too: a page whose bounds say fewer than no nodes sends the engine's search into
// a loop that never ends. So the whole structure is checked, read with pread (never
// through a map: a page past the end is a short read, not a fault), as of the newest
// meta page. And the records with it: each in the stored form of its format
// (record_format.h), under its own prime key, and each alternate key's table giving
// exactly the records there are, under that key's bytes of each (and its sequence, no
// later than the last one given, for a key with duplicates). A change would otherwise
// build on a record that cannot be read, or on a key that names another record, and
// spread that damage; and a job would export part of a file, then stop at the record it
// cannot read.
//
// What the engine writes (LMDB, data format 1; numbers in the host's byte order):
//   page header (16 bytes): page number (8), pad (2), flags (2: 0x01 branch, 0x02 leaf,
//     0x04 overflow, 0x08 meta), then either the lower and upper bounds of the free
//     room (2 + 2) or, in the first page of an overflow run, its count of pages (4).
//   branch and leaf pages: after the header one 2-byte offset per node (so the lower
//     bound is 16 + 2 × nodes), and the nodes packed from the upper bound to the page's
//     end, each at an even offset and of an even size, in any order: node header (8:
//     data size or child page in 4 bytes, flags 2 (bits 32-47 of the child page in a
//     branch), key size 2), the key, then the data (a leaf's; 0x01 "big data": the data
//     lies in an overflow run whose first page number is the node's 8 data bytes; 0x02
//     "a table": the data is a table record). The keys of a page ascend; a branch's first
//     key is not used, and each child holds the keys from its own key up to the next
//     one's. Every leaf lies at the table's depth.
//   a table record (48 bytes): pad (4), flags (2), depth (2), branch pages, leaf pages,
//     overflow pages, entries, root page (8 each; ~0 for an empty table).
//   the meta page: see engine_head.h; its free table and its table of tables are table
//     records. The table of tables names the file's tables ("records", "alt1".."alt4",
//     "meta", see store.h); the free-page table is keyed by transaction number (8
//     bytes, compared as a number) and each of its records is a list: a count, then as
//     many page numbers, descending, in a record of at least that many.
// Every page from 2 to the meta's last page sits in exactly one place: in one table,
// or listed once as free. No commit gives pages back: the meta page that a read or a
// change follows names no fewer pages than the other one (one that names fewer is an
// older state's, its transaction number damaged). This system's files hold no tables of the engine's own
// duplicates (a duplicate key is kept unique by its sequence, see store.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/records/engine_head.h"

namespace qir::records {

// Checks the store file open as `fd` (see above): "" when every page is where the engine
// may trust it and the records agree with their keys; else what is wrong, in a few
// words naming the table and the page or record ("the free-page table is damaged: page
// 7: ...", "the records table is damaged: its page 812 is also listed as free", "the
// records table is damaged: record "000123" is not in the stored form of its format").
// The records are checked in a file of this record format only (another format, or a
// file whose attributes record is damaged, does not open anyway). A change builds on the
// meta page of the engine's last transaction, `engine_txnid` when the caller knows it
// (engine_lock.h), which must be the newer one: the meta page in the slot of that
// number's parity.
std::string write_check(int fd, const std::uint64_t* engine_txnid = nullptr);

// The same for a read, while other programs may change the file: of the state that the
// caller's read snapshot `snapshot` (mdb_txn_id) sees, which it holds for the whole
// check, so that no change takes a page of it meanwhile; `heads` are the meta pages as
// they stood when that snapshot began (read before and after it, and found the same: no
// change was committed between). The meta page in the slot of the snapshot's parity must
// hold its number; the other one is older, or the next transaction's (committed as the
// snapshot began).
std::string read_check(int fd, std::uint64_t snapshot, const MetaHeads& heads);

// The part that each page of a store file plays, as the check's walk finds it: a meta
// page, a branch or leaf page of the free-page table, a page listed as free, a branch or
// leaf page of a table (the table of tables and every table it names), an overflow page
// (of a table's record, or of a list of the free-page table). Tests damage a page of
// each kind by it.
enum class PageRole : std::uint8_t { kUnknown, kMeta, kFreeTable, kFree, kBranch, kLeaf, kOverflow };
// By page number, from 0 to the last page, for the file open as `fd` (as write_check
// walks it); empty when the check finds the file damaged.
std::vector<PageRole> page_roles(int fd);

}  // namespace qir::records
