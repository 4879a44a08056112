/*
 * Settles one booking that a run left half done. It reads the product under the lock wait and
 * moves its stock from one end of the booking to the other, but only while the product still holds
 * the starting end. It then searches sequences 000 to 999 of the booking's history key for the
 * record. When booked, a missing record is written; when not booked, a found record is erased.
 * Each step is reported in `Settled`, and each failed write is said on the window.
 */
#include "transfers/unfinished_booking.h"

#include <fmt/format.h>

#include "layouts/histmov.h"
#include "layouts/produto.h"
#include "transfers/history.h"
#include "transfers/job_frame.h"

namespace qir::transfers {

namespace pro = layouts::produto;
using namespace layouts::histmov;

Settled settle_booking(JobFrame& window, StoreFile& produto, StoreFile& histmov, const UnfinishedBooking& b,
                       bool booked, std::string_view module) {
  Settled out;
  // Booked completes the booking (before to after) and not booked undoes it (after to before). For
  // example, with before "00000000010" and after "00000000007", booked moves 10 to 7.
  const std::string_view from = booked ? b.stock_before : b.stock_after;
  const std::string_view to = booked ? b.stock_after : b.stock_before;
  std::string product = produto.image();
  pro::kProCodigo.put(product, b.product);
  if (done(window.lock_wait([&] { return produto->read(product); }))) {
    out.product_read = true;
    const std::string_view stock = pro::kProEstoque.in(view(product));
    // This is set even when from equals to, so a booking that leaves the stock unchanged counts as
    // done.
    out.stock_done = stock == to;
    // A stock that equals neither end was changed since the booking and is left alone.
    if (from != to && stock == from) {
      pro::kProMarca.put(product, " ");
      pro::kProEstoque.put(product, to);
      const records::Status st = produto->rewrite(product);
      if (done(st))
        out.stock_moved = true;
      else
        window.say(booked ? "{}: estoque do produto {} não acertado (status {})"
                          : "{}: estoque do produto {} não desfeito (status {})",
                   module, b.product, st.str());
    }
    // The read's lock is dropped whether or not the rewrite was tried or succeeded.
    produto->release();
  }
  // The history record: any sequence of that product, date and time naming this booking.
  for (int seq = 0; seq <= 999; ++seq) {
    // Each try starts again from the journal's copy, so only the sequence differs from the
    // booking's key.
    std::string found(b.history);
    kHisSeq.put(found, fmt::format("{:03}", seq));
    const records::Status st = histmov->read(found);
    histmov->release();
    // The first sequence that cannot be read ends the search, and later sequences are not tried.
    if (!done(st)) break;
    const bool same = kHisTipo.in(view(found)) == kHisTipo.in(b.history) &&
                      kHisNumnf.in(view(found)) == kHisNumnf.in(b.history) &&
                      kHisSerie.in(view(found)) == kHisSerie.in(b.history) &&
                      kHisDocumento.in(view(found)) == kHisDocumento.in(b.history) &&
                      kHisItem.in(view(found)) == kHisItem.in(b.history);
    // A record at this key that belongs to another booking (for example, another item) is skipped.
    if (!same) continue;
    out.history_found = true;
    if (!booked) {
      out.history_changed = done(histmov->erase(found));
      if (!out.history_changed) window.say("{}: histórico do produto {} não desfeito", module, b.product);
    }
    // When booked, a found record already reached the file and is left as it is.
    return out;
  }
  // Not booked and no record found means nothing reached HISTMOV, so there is nothing to take
  // back.
  if (!booked) return out;
  std::string history(b.history);
  const HistoryWrite hw = write_history(*histmov, history);
  out.history_changed = hw.written;
  if (!hw.written) window.say("{}: {}", module, history_failure(history, hw));
  return out;
}

}  // namespace qir::transfers
