// A booking that a run of the transfers or goods-entries job left unfinished: its
// product's stock raised or lowered, and its stock-history record, as its job's journal
// named them before the run changed anything.
//
// A run that ends before all its changes are committed (a killed process, a failed
// commit) may leave one file's group committed and another's lost. The next run knows
// from the booking's own record (the invoice item, the goods-movement item) whether it
// was booked: then what of it was lost is completed, else what of it reached the files
// is taken back. The stock moves only when the product still holds the stock from where
// it would move (another change since then is left alone); the history record is any
// sequence of its product, date and time of the same type, invoice, document and item.
#pragma once

#include <string>
#include <string_view>

#include "transfers/store_file.h"

namespace qir::transfers {

class JobFrame;

struct UnfinishedBooking {
  std::string_view product;       // PRO-CODIGO (6 characters)
  std::string_view stock_before;  // PRO-ESTOQUE before the booking and after it (11 each)
  std::string_view stock_after;
  std::string_view history;       // its stock-history record, with any sequence
};

// What settling did.
struct Settled {
  bool product_read = false;  // the product was there to read
  bool stock_moved = false;   // its stock went from one end of the booking to the other
  bool stock_done = false;    // its stock stood already where the settle would take it
  bool history_found = false;    // the history record was on file
  bool history_changed = false;  // it was written (booked) or erased (not booked)
};

// Completes `b` when `booked`, else takes it back, on PRODUTO and HISTMOV open for
// update; a failed write is said on the console under `module`.
Settled settle_booking(JobFrame& window, StoreFile& produto, StoreFile& histmov, const UnfinishedBooking& b,
                       bool booked, std::string_view module);

}  // namespace qir::transfers
