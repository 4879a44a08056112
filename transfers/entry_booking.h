// The booking of one goods entry: the header of its document found or made (MOVIMEN),
// its product read with the lock wait, its item written (MOVITEM), the product's stock
// raised and its stock-history record written (HISTMOV, type "103").
//
// The header: type "103" and digits 2 to 9 of the entry's document number, whatever its
// first digit (an item number that another document of the same digits took already
// refuses the entry, below); a header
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
//   - its header can neither be read ("00", "99") nor made ("23", then the write);
//   - its product cannot be read;
//   - its item exists with another product or quantity, or cannot be written;
//   - the raised stock would not fit PRO-ESTOQUE.
// An entry whose item exists with the same product and quantity was booked by an
// earlier run whose acknowledgement was lost: its stock and history are not touched
// again, and it is acknowledged.
//
// Before it changes anything, an entry's booking goes into the run journal
// (run_journal.h); then its item, its stock (with its stock note, stock_note.h) and its
// history record are written by the booking step that the transfers share
// (booking_step.h), and committed with the run's groups: the run makes them
// durable all together before it acknowledges any. A run that does not get there (a
// kill, a failed commit) leaves its bookings to the next run's settle (settle.h): an
// entry whose item is on file gets its stock and history record where they were lost,
// one without it has what reached the files taken back. A write that fails after the
// item's stops the run's booking: what reached the files waits for that settle.
#pragma once

#include <string>
#include <string_view>

#include "transfers/booking_step.h"
#include "transfers/run_journal.h"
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

class EntryBooking {
 public:
  // Books on `files` for the acting user `user` (HIS-USUARIO), waiting out locked
  // products under the lock panel of `window`, each entry's booking in `journal` (begun).
  EntryBooking(JobFrame& window, EntryFiles files, RunJournal& journal, std::string user);

  // Books the entry-table entry `entry` (booking_step.h says what each outcome means;
  // an entry counts as booked, and is acknowledged, only once booked() holds); for an
  // entry not booked, `why` says why (Windows-1252).
  BookingOutcome book(std::string_view entry, std::string* why);

 private:
  bool find_or_make_header(std::string_view document, std::string* why);
  BookingOutcome find_item(const std::string& item, std::string* why);
  std::string hhmm();

  JobFrame& window_;
  EntryFiles f_;
  RunJournal& journal_;
  std::string user_;
};

}  // namespace qir::transfers
