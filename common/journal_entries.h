// The entries of a journal (the run journals of the transfers and the goods entries,
// the marks journal): how each is framed, and how its reader tells a tail that a power
// cut tore from damage.
//
// An entry is one line: its body (its kind, one byte, then its bytes), the CRC-32 of the
// body as 8 upper-case hexadecimal digits, and a line feed; the marks journal sets a
// blank between body and check. A kind's bytes have a fixed width where the journal
// gives one (the run journals: any byte may stand in them), else they run to the line
// feed.
//
// A journal grows by appends, each made durable by a sync. A power cut can only lose
// what no sync made durable, the tail appended since the last sync, and only so: the
// file comes back shorter, or some of the tail's sectors (512 bytes, or pages of several)
// come back as zeros from some byte to their end, while a later sector may be there.
// So a bad entry (cut short, or failing its check) is a tear only when it runs past the
// file's end or holds zeros that run to the end of their sector (or of the file). In a
// journal that syncs each entry as it appends it (the marks journal), only the last
// entry can be torn; in one that syncs several together (the run journals), the tail
// from a bad entry on is torn when every bad entry in it is a tear, and the whole
// entries in it are dropped with it (they were appended after the last sync: nothing
// they named was done; a journal that finds one of them proved done, as the run
// journals do by the stock notes, is damaged). Any other bad entry (a changed byte, a
// zero byte alone, bytes gone from the middle, a tear before a whole entry where each
// entry is synced) is damage, and each journal says what damage means for it: the run
// journals refuse the journal, the marks journal skips the entry and counts it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qir {

// How a journal frames its entries: the width of the bytes after each kind, and whether
// a blank stands before the check.
struct EntryFraming {
  static constexpr std::size_t kNoKind = static_cast<std::size_t>(-1);     // no kind of this journal
  static constexpr std::size_t kToLineEnd = static_cast<std::size_t>(-2);  // its bytes run to the line feed
  std::size_t (*width)(char kind);
  bool blank_before_check = false;
  bool each_entry_synced = false;  // each entry made durable before the next is appended
};

// An entry that is bad where no power cut explains it.
struct DamagedEntry {
  std::size_t number = 0;  // its place among the entries, from 1
  std::size_t at = 0;      // its first byte in the file
  char kind = ' ';
};

// One entry of the file as the reader found it: whole (its body checked), or bad (its
// bytes up to the next whole entry, or to the file's end). Every reader and message
// names an entry by its number and its first byte.
struct ReadEntry {
  std::size_t number = 0;  // its place among the entries, from 1
  std::size_t at = 0;      // its first byte in the file
  std::string_view bytes;  // whole: its body (kind and bytes, without check and line feed);
                           // bad: every byte of it as found
  bool whole = false;
  bool torn = false;       // it lies in the torn tail
};

// What a journal's entries are.
struct JournalEntries {
  std::vector<std::string_view> whole;  // the bodies of the whole entries before the torn tail, in order
  std::vector<DamagedEntry> damaged;    // the damaged entries, in order
  std::size_t torn_bytes = 0;           // the torn tail's bytes (0: none)
  std::vector<std::string_view> torn_whole;  // the bodies of the whole entries inside the torn tail
  std::vector<ReadEntry> all;           // every entry, whole or bad, in order
};

// One entry's line: `body` (its kind, then its bytes), its check, a line feed.
std::string framed_entry(const EntryFraming& framing, std::string_view body);

// The entries of the journal `content` (the file's whole content), read from byte
// `from` (past its head). The bodies point into `content`.
JournalEntries read_entries(const EntryFraming& framing, std::string_view content, std::size_t from);

// Whether the bad bytes [at, end) of `content` (the file's whole content) are what a
// power cut leaves of an unsynced append: the file ends before `whole_end` (where the
// entry at `at` would end, when known) or the bytes hold zeros that run to the end of
// their sector or of the file. For the journals of the build before, whose entries
// carry no check.
bool torn_by_a_power_cut(std::string_view content, std::size_t at, std::size_t end, std::size_t whole_end);

}  // namespace qir
