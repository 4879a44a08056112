// The booking of one goods entry: the header of its document found or made (MOVIMEN),
// its product read with the lock wait, its item written (MOVITEM), the product's stock
// raised and its stock-history record written (HISTMOV, type "103").
//
// The header: type "103" and digits 2 to 9 of the entry's document number; a header
// that exists (or that another program holds) is left as it is, a missing one is made
// with the reference date W-DATREF (DDMMYYYY) as both dates, the code "999", the user
// "MONITOR" and the time. It is made before the product is read, and may stay without
// items. The item copies the product's codes, texts and unit, the quantity with a
// fourth decimal 0 and the factor 1.0000. The product keeps its lock from its read to
// its rewrite. The history record carries the acting user's code.
//
// Beyond the job of old, which booked every entry whatever befell it and then
// acknowledged it, an entry is refused, and neither booked nor acknowledged (the site
// sends it again), when:
//   - its document number does not begin with "0" (digits 2 to 9 would merge it into
//     another document); nothing is written;
//   - its header can neither be read ("00", "99") nor made ("23", then the write);
//   - its product cannot be read;
//   - its item exists with another product or quantity, or cannot be written;
//   - the raised stock would not fit PRO-ESTOQUE, or the product cannot be rewritten;
//     the item is written last, and when it cannot be, the stock and the history record
//     are taken back (an item found in a later run means the entry was booked).
// An entry whose item exists with the same product and quantity was booked by an
// earlier run whose acknowledgement was lost: its stock and history are not touched
// again, and it is acknowledged. After each booked entry its changes are committed,
// the item before the stock and the stock before the history record, so that no stock
// is raised without its item and no history written without its stock; when that
// fails, what did reach the files is taken back and the run stops booking. The run
// makes them durable all together before it acknowledges any.
// Before it changes anything, an entry's intent goes into the journal (entry_journal.h),
// so that a program killed between those two commits leaves an intent that the next run
// settles: the item on file without its stock gets its stock and history record.
#pragma once

#include <string>
#include <string_view>

#include "transfers/entry_journal.h"
#include "transfers/store_file.h"

namespace qir::transfers {

class JobFrame;

// The store files of the goods entries, open for update.
struct EntryFiles {
  StoreFile& produto;
  StoreFile& histmov;
  StoreFile& movimen;
  StoreFile& movitem;
};

enum class EntryOutcome {
  kBooked,        // booked in this run
  kBookedBefore,  // booked by an earlier run: acknowledged again
  kRefused,       // not booked: not acknowledged
  kUnsure,        // booked, but its changes could not all be made durable: not acknowledged
  kStopped,       // not booked, its intent could not be written: no further entry is booked
};

class EntryBooking {
 public:
  // Books on `files` for the acting user `user` (HIS-USUARIO), waiting out locked
  // products under the lock panel of `window`, each entry's intent in `journal` (begun).
  EntryBooking(JobFrame& window, EntryFiles files, EntryJournal& journal, std::string user);

  // Books the entry-table entry `entry`; for an entry not booked, `why` says why
  // (Windows-1252).
  EntryOutcome book(std::string_view entry, std::string* why);

 private:
  bool find_or_make_header(std::string_view document, std::string* why);
  EntryOutcome find_item(const std::string& item, std::string* why);
  std::string undo(const std::string& item, const std::string& history);
  std::string hhmm();

  JobFrame& window_;
  EntryFiles f_;
  EntryJournal& journal_;
  std::string user_;
};

}  // namespace qir::transfers
