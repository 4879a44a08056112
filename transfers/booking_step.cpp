/*
 * Books one line in a fixed order: its journal entry, the item write, the product's stock rewrite
 * with its note, then the history record. The first failing step decides the outcome. The
 * product's lock is released on every return, through let_go before the stock rewrite and directly
 * after it.
 */
#include "transfers/booking_step.h"

#include <fmt/format.h>

#include "common/text.h"
#include "layouts/produto.h"
#include "platform/forms/front_end.h"
#include "transfers/history.h"
#include "transfers/stock_note.h"

namespace qir::transfers {
namespace {

// A reason worded in the source's UTF-8, with values as the files hold them.
template <typename... Args>
std::string words(std::string_view utf8_text, const Args&... args) {
  // Only the template is passed through cp1252; the arguments are formatted exactly as given.
  return fmt::format(fmt::runtime(cp1252(utf8_text)), args...);
}

}  // namespace

BookingOutcome book_step(RunJournal& journal, StepFiles f, Booking booking, const std::string& item,
                      const std::string& product, std::string& history, std::string* why, std::string* history_why) {
  const auto let_go = [&](BookingOutcome outcome) {
    f.produto->release();
    return outcome;
  };
  // Cleared first, so it stays empty for every outcome except a booked line whose history write
  // failed.
  history_why->clear();
  std::string reason;
  if (!journal.add_booking(std::move(booking), &reason)) {
    *why = words("diário {} não gravado ({})", journal.kind().path, reason);
    return let_go(BookingOutcome::kStopped);
  }
  const std::string_view item_key = f.items.layout().prime_key().in(item);
  if (const records::Status st = f.items->write(item); !done(st)) {
    f.items->release();
    *why = words("item {} não gravado (status {})", forms::trim_right(item_key), st.str());
    // A refused write changed nothing; a failing file may hold it or not.
    if (st != records::kIoError) {
      journal.withdraw_last();
      return let_go(BookingOutcome::kRefused);
    }
    return let_go(BookingOutcome::kUnsure);
  }
  f.items->release();
  const records::Status st =
      rewrite_with_note(*f.produto, product, journal.kind(), journal.run(), journal.last_booking(), true);
  // The lock is released whatever the status, so the early return below skips let_go.
  f.produto->release();
  if (!st.ok()) {
    *why = words("estoque do produto {} não gravado (status {})",
                 layouts::produto::kProCodigo.in(std::string_view(product)), st.str());
    return BookingOutcome::kUnsure;
  }
  const HistoryWrite w = write_history(*f.histmov, history);
  // A history failure does not undo the booking, and the line still returns kBooked.
  if (!w.written) *history_why = history_failure(history, w);
  journal.last_booking().booked = true;
  return BookingOutcome::kBooked;
}

}  // namespace qir::transfers
