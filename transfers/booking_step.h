// One line's booking, the same for a transfer line and a goods entry once the job has
// computed every new value: the booking into the run journal first, then the item
// written, the product's stock rewritten with its stock note (stock_note.h) and the
// stock-history record written.
//
// The answer to each failure is the same for both jobs:
//   journal   nothing of the line changes, and the job books no further line: kStopped
//   item      refused ("22", ...): the line is given up before any change of it, its
//             booking withdrawn: kRefused; a failing file ("30"): kUnsure
//   stock     the item is written but the stock's move may not be: the line is not
//             booked, its booking stays in the journal for the next run's settle, and
//             the job books no further line: kUnsure
//   history   said by the job, and the line counts as booked (the settle of a run
//             rewrites a history record where it is missing, the booking does not)
#pragma once

#include <string>

#include "transfers/run_journal.h"
#include "transfers/store_file.h"

namespace qir::transfers {

enum class StepOutcome {
  kBooked,   // every change of the line made
  kRefused,  // nothing of the line changed; the job goes on with the next line
  kUnsure,   // the line's changes may be partly on file: no further line is booked
  kStopped,  // the journal failed: nothing of the line changed, no further line is booked
};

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
// history record could not be written, else empty.
StepOutcome book_step(RunJournal& journal, StepFiles f, Booking booking, const std::string& item,
                      const std::string& product, std::string& history, std::string* why, std::string* history_why);

}  // namespace qir::transfers
