// The proof, in the product file itself, that a booking's stock move reached it.
//
// A booking moves a product's stock in the product file (PRODUTO), and its item and
// history record in other files, each committed in its own groups: after a kill or a
// power cut the item may be there without the stock's move, or the move without the
// item. The stock's value cannot tell: the store system may have changed it since. So
// a job moves a stock only with a rewrite that also sets, in the same group, the
// product's note (records' notes: both reach the file or neither does):
//
//   name   "<job>/<product>"                         "TRANSFER/000123", "ENTRADA/000123"
//   value  the run (16 hexadecimal digits), "+", then for each booking of that run whose
//          move the stock holds: its seq (3 digits), the quantity it moved the stock by
//          (11 bytes, signed, 4 decimals, as the journal keeps it) and its item's key
//          (27 bytes, blank-padded)
//
// So the note alone names every move of the run that the stock holds, with what it
// moved and which item it belongs to, whatever the journal kept of it: a run whose
// journal lost bookings (damaged, cut short) is compared with the notes of every
// product (journal_verdict.h). The build before kept the seqs alone ("<run><seq>...",
// 3 digits each); such a note is read too.
//
// A note of another run says that no booking of this run moved the stock. The settle
// of a cut run reads it under the product's lock and moves the stock by a booking's own
// quantity only when the note says the move is missing (or there, when it takes the
// booking back), setting the note again with that rewrite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "platform/records/indexed_file.h"
#include "transfers/run_journal.h"

namespace qir::transfers {

// The note's name of `product` in the journal of `kind`.
std::string stock_note_name(const JournalKind& kind, std::string_view product);

// A move that a note says the stock holds.
struct NotedMove {
  int seq = 0;
  std::optional<Decimal> quantity;  // absent in a note of the build before
  std::string item_key;             // blank-padded to 27; empty in a note of the build before
};

// What a note says: its run and the moves of that run that the stock holds. A note that
// is no note of this form says nothing (no run).
struct StockNote {
  std::string run;
  std::vector<NotedMove> held;
};
StockNote read_stock_note(std::string_view note);

// Whether the note `note` says that the stock holds the move of booking `b` of `run`:
// by its seq, or by its item's key for a booking whose seq the journal lost (seq 0).
bool note_holds(std::string_view note, std::string_view run, const Booking& b);

// The note once booking `b` of `run` has moved the stock (`holds`) or been taken back
// from it (not `holds`).
std::string note_after(std::string_view note, std::string_view run, const Booking& b, bool holds);

// Rewrites the product record `product` (read with its lock from `produto`, open for
// update, its stock moved or put back by the caller) with its note of `kind` saying
// that booking `b` of `run` holds, or no longer holds. The status of the note's read
// when it fails, else the rewrite's.
records::Status rewrite_with_note(records::IndexedFile& produto, const std::string& product, const JournalKind& kind,
                                  std::string_view run, const Booking& b, bool holds);

}  // namespace qir::transfers
