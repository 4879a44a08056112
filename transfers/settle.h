// The settle: what a run of the transfers or goods-entries job cut short (a kill, a
// full disk, a power cut) left of its bookings, made whole by the next run before it
// does anything else. It acts only on what it can prove from the files:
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
//            but the stock after each move in its journal: the moves of one product
//            form a chain, and its stock holds them all where it holds the chain's last
//            value, none where it holds the first; any other value decides nothing,
//            and the run is then not settled at all (`undecided`): it stops every run
//            until a person has settled it by hand. A booking that nothing proves (a
//            product no longer on file; a stock the move would not fit) leaves the
//            stock alone and gets one console line naming the product and the quantity
//   history  its stock-history record (any sequence of its product, date and time that
//            names the same booking) written where it is missing, or erased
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

// A read tried until it reports anything but "99" (the window's lock wait).
using LockWait = std::function<records::Status(const std::function<records::Status()>& read)>;
// A console line (Windows-1252).
using ConsoleLine = std::function<void(std::string_view line)>;

// The files of a settle, open for update.
struct SettleFiles {
  StoreFile& produto;
  StoreFile& histmov;
  StoreFile& items;  // NOTAITE or MOVITEM
};

// What the settle came to.
struct Settled {
  std::size_t stood = 0;        // bookings kept
  std::size_t taken_back = 0;   // bookings taken back
  std::size_t moved = 0;        // stocks moved by a booking's quantity
  std::size_t unproven = 0;     // stocks left alone: nothing could prove the move
  std::size_t history = 0;      // history records written or erased
  bool ok = true;               // false: a file failed (said); nothing more was settled
  bool undecided = false;       // a run of the build before that its stocks do not decide
                                // (said): nothing of it was settled, and it stays
};

// Settles the bookings of `journal` (its cut run): taken back, latest first, when
// `take_back_whole` or when their item is not on file; then the others completed, in
// their order. Each unproven stock and each failure is said on `say` under `module`.
Settled settle_bookings(const RunJournal& journal, SettleFiles files, bool take_back_whole, const LockWait& wait,
                        const ConsoleLine& say, std::string_view module);

// The console line that ends a settle (Windows-1252).
std::string settled_line(std::string_view module, const Settled& s);

}  // namespace qir::transfers
