// One line's booking, the same for a transfer line and a goods entry once the job has
// computed every new value: the booking into the run journal first, then the item
// written, the product's stock rewritten with its stock note (stock_note.h) and the
// stock-history record written.
//
// The answer to each failure is the same for both jobs:
//   journal   nothing of the line changes, and the job books no further line: kStopped
//   item      refused ("22", ...): the line is given up before any change of it, its
//             booking withdrawn: kRefused; a failing file ("30"): kUnsure
//   stock     the item is written but the stock's move may not be: kUnsure
//   history   said by the job, and the line counts as booked (the settle of a run
//             rewrites a history record where it is missing, the booking does not)
#pragma once

#include <string>

#include "transfers/run_journal.h"
#include "transfers/store_file.h"

namespace qir::transfers {

// What became of one line (a transfer line, a goods entry): one set of words for the
// booking step and both jobs.
enum class BookingOutcome {
  kBooked,        // booked: every change of the line made in this run
  kBookedBefore,  // booked by an earlier run (a goods entry whose item is on file): nothing
                  // changed, and the line counts as booked
  kRefused,       // not booked: nothing of the line changed; the job goes on with the next line
  kUnsure,        // not booked: some of its changes may be on file, or may not be durable;
                  // its booking stays in the journal, the next run settles it, and no
                  // further line is booked (nor told to the site)
  kStopped,       // not booked: the journal failed, nothing of the line changed, and no
                  // further line is booked
};

// Whether the line counts as booked (kBooked, kBookedBefore).
inline bool booked(BookingOutcome o) { return o == BookingOutcome::kBooked || o == BookingOutcome::kBookedBefore; }
// Whether no further line may be booked (kUnsure, kStopped).
inline bool stops_booking(BookingOutcome o) { return o == BookingOutcome::kUnsure || o == BookingOutcome::kStopped; }

// The files of one booking step, open for update.
struct StepFiles {
  StoreFile& items;  // NOTAITE or MOVITEM
  StoreFile& produto;
  StoreFile& histmov;
};

// Books `booking` into `journal` (begun), then writes `item`, rewrites `product` (read
// with its lock from `f.produto`, its stock already moved) with its stock note, and
// writes `history`. The product's lock is handed back whatever comes. For any outcome
// but kBooked, `why` gives the reason (Windows-1252, naming the journal, the item or
// the product with its status); with kBooked, `history_why` is the reason when the
// history record could not be written, else empty. Never kBookedBefore.
BookingOutcome book_step(RunJournal& journal, StepFiles f, Booking booking, const std::string& item,
                      const std::string& product, std::string& history, std::string* why, std::string* history_why);

}  // namespace qir::transfers
