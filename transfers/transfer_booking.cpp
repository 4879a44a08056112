/*
 * Builds and books transfer invoices. transfer_header fills a new header image and next_number
 * steps the 9-digit counter; open_invoice uses both. open_invoice closes the previous invoice,
 * reads PARAMET under lock and searches for a free number, then journals and writes the header and
 * rewrites the counter. book_item reads the product and its NCM record and computes the item, the
 * header totals and the stock change in memory, then hands the writes to book_step; the new totals
 * replace nfs_ only once that step books. close_invoice writes those totals back in one rewrite,
 * and unwritten_items_ tells it whether anything is pending.
 */
#include "transfers/transfer_booking.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/places.h"
#include "common/text.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "transfers/history.h"
#include "transfers/return_line.h"

namespace qir::transfers {

using records::Status;
using namespace layouts::notafis;
using namespace layouts::notaite;
namespace par = layouts::paramet;
namespace pro = layouts::produto;
namespace ncm = layouts::tabencm;

namespace {

// The header's CFOP entries 1 to 3 (entry 4 keeps its initial zeros).
struct CfopEntry {
  const char* code;
  const char* ind;
};
// Indexed by CFOP group minus one: group g of the header takes kCfops[g - 1], for g from 1 to 3.
constexpr CfopEntry kCfops[] = {{"5409", "08"}, {"5152", "08"}, {"5151", "08"}};

}  // namespace

std::string transfer_header(std::string_view number, std::string_view series, std::string_view customer,
                            std::string_view datref, std::string_view hhmm) {
  // Starts from the layout's initial image, so every field not set below keeps its initial value,
  // CFOP group 4 included.
  std::string h = layouts::notafis::layout().initial;
  kNfsCliente.put(h, customer);
  kNfsTipo.put(h, "201");
  kNfsTipocli.put(h, "C");
  kNfsNumero.put(h, number);
  kNfsSerie.put(h, series);
  kNfsModelo.put(h, "55");
  // NFS-DATA takes the date as reordered by yyyymmdd, while the other two date fields take datref
  // unchanged.
  kNfsData.put(h, yyyymmdd(datref));
  kNfsData2.put(h, datref);
  kNfsData3.put(h, datref);
  const std::pair<FieldDesc, const char*> flags[] = {
      {kNfsFlag1, "S"}, {kNfsFlag2, "N"}, {kNfsFlag3, "N"},  {kNfsFlag4, "N"},  {kNfsFlag5, "N"},  {kNfsFlag6, "R"},
      {kNfsFlag7, "1"}, {kNfsFlag8, "N"}, {kNfsFlag9, "S"}, {kNfsFlag10, "S"}, {kNfsFlag11, "N"}, {kNfsFlag12, "N"},
      {kNfsValor1, "999999"}, {kNfsValor2, "999"}, {kNfsUsuario, "MONITOR"}};
  // Each field descriptor in the table writes its fixed value into h.
  for (const auto& [f, v] : flags) f.put(h, v);
  kNfsHora.put(h, hhmm);
  kNfsHora2.put(h, hhmm);
  for (std::size_t g = 1; g <= 3; ++g) {
    kNfsCfop.field(g, kNfsCfopCodigo).put(h, kCfops[g - 1].code);
    kNfsCfop.field(g, kNfsCfopInd).put(h, kCfops[g - 1].ind);
  }
  kNfsOperacao.put(h, "TRANSFERENCIA");
  return h;
}

std::string next_number(std::string_view number) {
  // Reads all nine characters as an unsigned integer with no decimals and adds one; for example
  // 000000041 becomes 42, which is written back below as 000000042.
  const Decimal n = read_zoned(number, 0, false) + Decimal::of(1);
  std::string out(9, '0');
  write_zoned(std::span<char>(out), n, 0, false);  // cut to 9 digits: 999999999 + 1 is 0
  // The wrap to zero is turned into 1, so the result is never a zero number, which
  // InvoiceTable::count would read as the end of the table.
  return out == "000000000" ? "000000001" : out;
}

TransferBooking::TransferBooking(JobFrame& window, TransferFiles files, RunJournal& journal, BookingParameters p)
    : window_(window), f_(files), journal_(journal), p_(p) {}

void TransferBooking::close_invoice() {
  // If nothing was booked since the last write, the header on file already holds these totals, so
  // nothing is rewritten or released.
  if (unwritten_items_ == 0) return;
  const Status st = f_.notafis->rewrite(nfs_);
  f_.notafis->release();
  // The message names the items whose totals are missing: with ind_item_ 5 and unwritten_items_ 2
  // it says items 004 to 005.
  if (!done(st))
    window_.say("{}: totais da nota {}/{} não gravados (status {}) com os itens {:03} a {:03}", kTransfersModule,
                kNfsNumero.in(view(nfs_)), kNfsSerie.in(view(nfs_)), st.str(), ind_item_ - unwritten_items_ + 1,
                ind_item_);
  // Reset even after a failed rewrite, so a later close does not try the same totals again.
  unwritten_items_ = 0;
}

bool TransferBooking::open_invoice(std::string_view customer, InvoiceTable& invoices) {
  // The previous invoice's totals go to file before a new header replaces nfs_.
  close_invoice();
  std::string parameter = f_.paramet.image();
  par::kParChave.put(parameter, par::kRecordKey);
  // The parameter record stays locked through the number search, the header write and the counter
  // rewrite; every exit below releases it.
  const Status pst = window_.lock_wait([&] { return f_.paramet->read(parameter); }, kHeaderWait);
  if (!done(pst)) {
    f_.paramet->release();
    window_.say("{}: registro de parâmetros não lido (status {}): numeração parada", kTransfersModule, pst.str());
    return false;
  }
  std::string time = "00000000";
  // The clock fills eight characters, of which only the first four go into the header as hhmm.
  window_.program().clock.read_time(time);
  const std::string series(par::kParSerienf.in(view(parameter)));
  // The counter as read; the journal entry for the header carries it, while number moves on from
  // it with each try.
  const std::string number_before(par::kParNumnf.in(view(parameter)));
  std::string number = number_before;
  // Releases both files and reports the step and status with the candidate number; it returns
  // false so that an exit can be written as return stop(...).
  auto stop = [&](std::string_view what, const Status& st) {
    f_.notafis->release();
    f_.paramet->release();
    window_.say("{}: {} (status {}) na busca do número {}/{}: numeração parada", kTransfersModule, what, st.str(),
                number, series);
    return false;
  };
  std::string why;
  // Reads why by reference, so it reports the text left there by the journal call that failed.
  auto journal_stop = [&] {
    f_.notafis->release();
    f_.paramet->release();
    window_.say("{}: diário {} não gravado ({}): numeração parada", kTransfersModule, places::kTransferJournal, why);
    return false;
  };
  // Each try starts from the previous candidate, so numbers that are taken are passed over one at
  // a time, up to kMostNumbers tries.
  for (int tries = 0; tries < kMostNumbers; ++tries) {
    number = next_number(number);
    // The header with this invoice's own key: any answer but "23" means taken.
    std::string area = f_.notafis.image();
    kNfsTipo.put(area, "201");
    kNfsNumero.put(area, number);
    kNfsSerie.put(area, series);
    kNfsCompl.put(area, "00");
    kNfsTipocli.put(area, "C");
    kNfsCliente.put(area, customer);
    // A direct read on the full key: found or locked means this exact header exists, so the next
    // number is tried; only kNotFound lets the search go on.
    Status st = f_.notafis->read(area);
    f_.notafis->release();
    if (done(st) || st == records::kLocked) continue;
    if (st != records::kNotFound) return stop(cp1252("leitura da nota"), st);
    // Any header of this number and series that counts takes the number.
    kNfsTipocli.put(area, " ");
    kNfsCliente.put(area, "000000");
    bool taken = false;
    // If start answers kNotFound, nothing is positioned and the number counts as untaken.
    st = f_.notafis->start(area, kAlternateKeyNumero);
    if (done(st)) {
      for (;;) {
        std::string found = area;
        // Each read waits up to kHeaderWait for a header held elsewhere; a header still locked
        // after the wait stops the invoicing.
        st = window_.lock_wait([&] { return f_.notafis->read_next(found); }, kHeaderWait);
        if (st == records::kEnd) break;
        if (!done(st)) return stop(st == records::kLocked ? "nota presa por outro programa" : "leitura das notas", st);
        // The scan ends at the first header of another number or series.
        if (kNfsNumero.in(view(found)) != number || kNfsSerie.in(view(found)) != series) break;
        const std::string_view f1 = kNfsFlag1.in(view(found)), f3 = kNfsFlag3.in(view(found));
        // A header takes the number when flag 1 is S, flag 3 is neither S nor D, and its type is
        // not 803; for example flag 1 S, flag 3 N and type 201 take it.
        if (f1 == "S" && f3 != "S" && f3 != "D" && kNfsTipo.in(view(found)) != "803") {
          taken = true;
          break;
        }
      }
      f_.notafis->release();
    } else if (st != records::kNotFound) {
      return stop(cp1252("posição nas notas"), st);
    }
    if (taken) continue;
    // Free: the header, then the counter.
    std::string header =
        transfer_header(number, series, customer, window_.common().w_datref.view(), time.substr(0, 4));
    // The header key is journaled before the write; a failed journal entry stops the invoicing
    // before anything is written.
    if (!journal_.add_header({std::string(kNfsChave.in(view(header))), number_before}, &why)) return journal_stop();
    st = f_.notafis->write(header);
    f_.notafis->release();
    // A failed write voids its journal entry; if voiding fails too, the invoicing stops.
    if (!done(st) && !journal_.void_header(&why)) return journal_stop();
    if (st == records::kDuplicateKey) continue;  // written by another program meanwhile
    if (!done(st)) return stop(cp1252("gravação da nota"), st);
    // Only PAR-NUMNF changes in the image read above; a failed rewrite is reported, but the
    // invoice and its header stand.
    par::kParNumnf.put(parameter, number);
    const Status rst = f_.paramet->rewrite(parameter);
    f_.paramet->release();
    if (!done(rst))
      window_.say("{}: número {} não gravado nos parâmetros (status {})", kTransfersModule, number, rst.str());
    // The written header becomes the current one and item numbering starts again from zero.
    nfs_ = std::move(header);
    ind_item_ = 0;
    // The invoice goes into the entry after the last used one; with two invoices on the table it
    // lands in entry 3.
    const std::size_t k = invoices.count() + 1;
    put_padded(invoices.at(k, kTnfNumero), number);
    put_padded(invoices.at(k, kTnfCliente), customer);
    put_padded(invoices.at(k, kTnfSerie), series);
    window_.add_line(fmt::format("Gerada NF (1) {}/{}-{}", number, series, customer));
    return true;
  }
  // Every try found its number taken.
  f_.notafis->release();
  f_.paramet->release();
  window_.say("{}: {} números tentados sem achar um livre depois de {}: numeração parada", kTransfersModule,
              kMostNumbers, number);
  return false;
}

BookingOutcome TransferBooking::book_item(TransferTable& table, std::size_t t) {
  // A const view, so these reads get string_views; the table is written only once the line is
  // booked.
  const TransferTable& trf = table;
  const std::string id(trf.at(t, kTrfId));
  std::string product = f_.produto.image();
  pro::kProCodigo.put(product, trf.at(t, kTrfProduto));
  // A product that is not found refuses the line without a console line; any other failed status
  // is reported with its status.
  if (const Status st = window_.lock_wait([&] { return f_.produto->read(product); }); !done(st)) {
    if (st != records::kNotFound)
      window_.say("{}: transferência {} não lançada: produto {} não lido (status {})", kTransfersModule, id,
                  trf.at(t, kTrfProduto), st.str());
    return BookingOutcome::kRefused;
  }
  std::string ncm_record = f_.tabencm.image();
  // The NCM key is built from the product's NCM code and its Ex code.
  ncm::kNcmCodigo.put(ncm_record, pro::kProNcm.in(view(product)));
  ncm::kNcmEx.put(ncm_record, pro::kProNcmEx.in(view(product)));
  if (const Status st = window_.lock_wait([&] { return f_.tabencm->read(ncm_record); }); !done(st)) {
    // The product read above is let go before the line is refused.
    f_.produto->release();
    if (st != records::kNotFound)
      window_.say("{}: transferência {} não lançada: NCM {} não lido (status {})", kTransfersModule, id,
                  ncm::kNcmChave.in(view(ncm_record)), st.str());
    return BookingOutcome::kRefused;
  }
  // Every new value first: a line that cannot be booked whole writes nothing.
  std::string why;
  // Working copies: the totals and the stock change in these, so a refused line leaves nfs_ and
  // the product image as they were.
  std::string header = nfs_, new_product = product;
  const std::optional<std::string> item =
      make_item(nfs_, ind_item_ + 1, product, sp_reduction(ncm_record), kTrfQtd.get(trf.entry(t)), p_, &why);
  // Each step fills why when it fails; the stock is lowered by the item quantity, passed in as a
  // negative amount.
  if (!item || !add_item_to_header(header, *item, &why) || !move_stock(new_product, -kNfiQtd.get(*item), &why)) {
    f_.produto->release();
    window_.say("{}: transferência {} não lançada: {}", kTransfersModule, id, why);
    return BookingOutcome::kRefused;
  }
  std::string history = transfer_history(*item, header);
  // The history record's sequence starts at 000.
  layouts::histmov::kHisSeq.put(history, "000");
  Booking booking;
  booking.return_body = return_body(id, kNfiNumero.in(view(*item)), kNfiSerie.in(view(*item)), kNfiItem.in(view(*item)));
  booking.item_key = std::string(kNfiChave.in(view(*item)));
  booking.product = std::string(pro::kProCodigo.in(view(product)));
  // Negated item quantity: the amount by which the stock falls.
  booking.quantity = -kNfiQtd.get(*item);
  booking.history = history;
  std::string history_why;
  // book_step writes the journal, the item, the stock and the history record; any outcome other
  // than kBooked is passed back to the caller as it is.
  const BookingOutcome step = book_step(journal_, {f_.notaite, f_.produto, f_.histmov}, std::move(booking), *item,
                                     new_product, history, &why, &history_why);
  if (step != BookingOutcome::kBooked) {
    window_.say("{}: transferência {} não lançada: {}", kTransfersModule, id, why);
    return step;
  }
  // A history problem is reported, but the line still counts as booked.
  if (!history_why.empty()) window_.say("{}: {}", kTransfersModule, history_why);
  // Only now are the new totals adopted; close_invoice relies on unwritten_items_ to rewrite them.
  nfs_ = std::move(header);
  ++unwritten_items_;
  ++ind_item_;
  window_.add_line(fmt::format("Gerada NF (2) {}/{}-{} Item {} {}", kNfiNumero.in(view(*item)),
                               kNfiSerie.in(view(*item)), kNfiCliente.in(view(*item)), kNfiItem.in(view(*item)),
                               kNfiProduto.in(view(*item))));
  // The invoice number, series and item number go into the entry, where the return line reads
  // them.
  put_padded(table.at(t, kTrfNumnf), kNfiNumero.in(view(*item)));
  put_padded(table.at(t, kTrfSerie), kNfiSerie.in(view(*item)));
  put_padded(table.at(t, kTrfItem), kNfiItem.in(view(*item)));
  return BookingOutcome::kBooked;
}

}  // namespace qir::transfers
