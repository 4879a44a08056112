// The settle: what a run of the transfers or goods-entries job cut short (a kill, a
// full disk, a power cut) left of its bookings, made whole by the next run before it
// does anything else, or by a person's `vnl journal ... --settled-by-hand`. It acts on
// the verdict (journal_verdict.h), which says what the journal and the files tell of
// each booking, and only on what it can prove from the files:
//
//   item     the booking's own record (the invoice item, the goods-movement item): a
//            booking stands when the job keeps what reached the files (the goods
//            entries: its item is on file) and is taken back otherwise (the transfers:
//            the site has heard of none of the run's lines, so the run is taken back
//            whole, and its item goes)
//   stock    moved by the booking's own quantity, under the product's record lock,
//            only where the product's stock note (stock_note.h) says the move is
//            missing (a standing booking) or there (one taken back); whatever other
//            programs did to the stock since is kept. The build before kept no note
//            but the stock after each move in its journal: the verdict decides its moves
//            by their chain, or a person does. A booking that nothing proves (a product
//            no longer on file; a stock the move would not fit) leaves the stock alone
//            and gets one console line naming the product and the quantity
//   history  its stock-history record (any sequence of its product, date and time that
//            names the same booking) written where it is missing, or erased
//   headers  the transfers: each header of the run erased where no item is left under
//            it; then the counter: never below a number that a header or an item of the
//            series uses, and set back to where it stood before the run's first invoice
//            where the run took it there and nothing past that is used, so that the
//            run's lines booked again take the same numbers
//
// A file that cannot be read or written stops the settle: the job then books nothing,
// and its next run settles again (every step above can be made twice). The settle does
// not wait for the window: it is handed the lock wait and the console.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/records/status.h"
#include "transfers/run_journal.h"
#include "transfers/store_file.h"

namespace qir::transfers {

struct Verdict;

// A read tried until it reports anything but "99" (the window's lock wait).
using LockWait = std::function<records::Status(const std::function<records::Status()>& read)>;
// A console line (Windows-1252).
using ConsoleLine = std::function<void(std::string_view line)>;

// The store files of a verdict and a settle: open for input (a review only) or for
// update.
struct RunFiles {
  StoreFile& produto;
  StoreFile& histmov;
  StoreFile& items;               // NOTAITE or MOVITEM
  StoreFile* notafis = nullptr;   // the transfers: the invoice headers
  StoreFile* paramet = nullptr;   // the transfers: the counter
};

// What the settle came to.
struct Settled {
  std::size_t stood = 0;        // bookings kept
  std::size_t taken_back = 0;   // bookings taken back
  std::size_t moved = 0;        // stocks moved by a booking's quantity
  std::size_t unproven = 0;     // stocks left alone: nothing could prove the move
  std::size_t history = 0;      // history records written or erased
  bool ok = true;               // false: a file failed (said); nothing more was settled
};

// Settles the cut run of `v` (kind `kind`): its bookings taken back, latest first, then
// the standing ones completed, in their order; the transfers' headers and counter.
// Each unproven stock and each failure is said on `say` under `module`.
Settled settle_run(const JournalKind& kind, const Verdict& v, RunFiles files, const LockWait& wait,
                   const ConsoleLine& say, std::string_view module);

// The console line that ends a settle (Windows-1252).
std::string settled_line(std::string_view module, const Settled& s);

// The booking's history record among those of `histmov`: any sequence of the product,
// date and time of `mine` that names the same movement (type, invoice, document, item).
// `found` gets it; the status of a read that failed, else "00".
records::Status find_history(StoreFile& histmov, const LockWait& wait, std::string_view mine, std::string& found,
                             bool& there);

}  // namespace qir::transfers
