#include "transfers/settle.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "common/text.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "platform/forms/front_end.h"
#include "transfers/history.h"
#include "transfers/item_booking.h"
#include "transfers/journal_verdict.h"
#include "transfers/stock_note.h"

namespace qir::transfers {
namespace {

namespace pro = layouts::produto;
namespace nfs = layouts::notafis;
namespace nfi = layouts::notaite;
namespace par = layouts::paramet;
using namespace layouts::histmov;
using records::Status;

std::string_view trimmed(std::string_view key) { return forms::trim_right(key); }

// The settle of one cut run.
class Settle {
 public:
  Settle(const JournalKind& kind, const Verdict& v, RunFiles files, const LockWait& wait, const ConsoleLine& say,
         std::string_view module)
      : kind_(kind), v_(v), f_(files), wait_(wait), say_(say), module_(module) {}

  Settled run();

 private:
  bool ours(std::string_view item, const Booking& b) const;
  bool erase_item(const Booking& b);
  bool stock(const JudgedBooking& j, bool stands);
  bool unproven(const Booking& b, std::string_view why);
  bool history(const Booking& b, bool stands);
  bool headers();
  bool has_items(const OpenedHeader& h, bool& has);
  bool counter();
  template <typename... Args>
  bool fail(std::string_view utf8_text, const Args&... args) {
    say_(fmt::format("{}: {}", module_, fmt::format(fmt::runtime(cp1252(utf8_text)), args...)));
    out_.ok = false;
    return false;
  }

  const JournalKind& kind_;
  const Verdict& v_;
  RunFiles f_;
  const LockWait& wait_;
  const ConsoleLine& say_;
  std::string_view module_;
  Settled out_;
};

Settled Settle::run() {
  const std::vector<JudgedBooking>& bookings = v_.bookings;
  // Taken back latest first, then the others completed in their order (a history
  // record then gets the sequence an uninterrupted run gave it).
  for (std::size_t k = bookings.size(); k-- > 0;) {
    const JudgedBooking& j = bookings[k];
    if (j.stands) continue;
    if (!erase_item(j.booking) || !stock(j, false) || !history(j.booking, false)) return out_;
    ++out_.taken_back;
  }
  for (const JudgedBooking& j : bookings) {
    if (!j.stands) continue;
    if (!stock(j, true) || !history(j.booking, true)) return out_;
    ++out_.stood;
  }
  if (f_.notafis != nullptr && f_.paramet != nullptr && !headers()) return out_;
  return out_;
}

bool Settle::ours(std::string_view item, const Booking& b) const {
  return read_zoned(kind_.item_product.in(item), 0, false) == read_zoned(b.product, 0, false) &&
         kind_.item_quantity.get(item) == abs(b.quantity);
}

bool Settle::erase_item(const Booking& b) {
  std::string item = f_.items.image();
  f_.items.layout().prime_key().put(item, b.item_key);
  Status st = wait_([&] { return f_.items->read(item); });
  if (st.ok() && ours(item, b)) st = f_.items->erase(item);
  f_.items->release();
  if (!st.ok() && st != records::kNotFound)
    return fail("item {} não desfeito (status {})", trimmed(b.item_key), st.str());
  return true;
}

// The stock as the files prove it: moved by the booking's quantity where the move is
// missing from a standing booking, or put back where one taken back moved it. Where no
// file can tell (the build before's moves), the verdict's word stands: their chain's,
// or a person's.
bool Settle::stock(const JudgedBooking& j, bool stands) {
  const Booking& b = j.booking;
  const bool by_note = !v_.of_build_before && !v_.run.empty();
  std::optional<bool> holds = j.decided ? j.decided : j.stock_holds;
  if (!by_note && !holds) return unproven(b, cp1252("rodada da versão anterior, sem prova no arquivo"));
  std::string product = f_.produto.image();
  pro::kProCodigo.put(product, b.product);
  const Status read = wait_([&] { return f_.produto->read(product); });
  if (read == records::kNotFound) return unproven(b, cp1252("produto não cadastrado"));
  if (!read.ok()) return fail("produto {} não lido (status {})", b.product, read.str());
  if (by_note) {
    std::string note;
    const Status noted = f_.produto->read_note(stock_note_name(kind_, b.product), note);
    if (!noted.ok() && noted != records::kNotFound) {
      f_.produto->release();
      return fail("nota do estoque do produto {} não lida (status {})", b.product, noted.str());
    }
    holds = note_holds(note, v_.run, b);
  }
  if (*holds == stands || b.quantity.zero()) {  // as it should be
    f_.produto->release();
    return true;
  }
  std::string why;
  if (!move_stock(product, stands ? b.quantity : -b.quantity, &why)) {
    f_.produto->release();
    return unproven(b, why);
  }
  const Status st = by_note ? rewrite_with_note(*f_.produto, product, kind_, v_.run, b, stands)
                            : f_.produto->rewrite(product);
  f_.produto->release();
  if (!st.ok()) return fail("estoque do produto {} não acertado (status {})", b.product, st.str());
  ++out_.moved;
  return true;
}

// A stock left alone, said with the product, the quantity and `why` (Windows-1252).
bool Settle::unproven(const Booking& b, std::string_view why) {
  ++out_.unproven;
  say_(fmt::format(fmt::runtime(cp1252("{}: não se sabe se o estoque do produto {} tem o movimento de {} do item {} "
                                       "({}): estoque deixado como está, conferir")),
                   module_, b.product, b.quantity.str(), trimmed(b.item_key), why));
  return true;
}

bool Settle::history(const Booking& b, bool stands) {
  if (b.history.empty()) {
    // A booking that the journal lost and that no history record of the files shows:
    // none to erase; none to write from.
    if (stands) return unproven(b, cp1252("histórico não refeito: nenhum registro de onde fazê-lo"));
    return true;
  }
  std::string found;
  bool there = false;
  if (const Status st = find_history(f_.histmov, wait_, b.history, found, there); !st.ok())
    return fail("histórico do produto {} não lido (status {})", b.product, st.str());
  if (there == stands) return true;
  if (!stands) {
    Status st = wait_([&] { return f_.histmov->read(found); });
    if (st.ok()) st = f_.histmov->erase(found);
    f_.histmov->release();
    if (!st.ok()) return fail("histórico do produto {} não desfeito (status {})", b.product, st.str());
    ++out_.history;
    return true;
  }
  std::string record = b.history;
  kHisSeq.put(record, "000");
  const HistoryWrite w = write_history(*f_.histmov, record);
  if (!w.written) return fail("{}", history_failure(record, w));
  ++out_.history;
  return true;
}

// Whether an item is on file under the header `h`.
bool Settle::has_items(const OpenedHeader& h, bool& has) {
  std::string item = f_.items.image();
  nfi::kNfiNota.put(item, h.key);
  nfi::kNfiItem.put(item, "000");
  has = false;
  Status st = f_.items->start(item);
  if (done(st)) {
    std::string found = item;
    st = wait_([&] { return f_.items->read_next(found); });
    has = done(st) && nfi::kNfiNota.in(view(found)) == h.key;
  }
  f_.items->release();
  if (!done(st) && st != records::kNotFound && st != records::kEnd)
    return fail("itens da nota {} não lidos (status {})", h.key, st.str());
  return true;
}

// The transfers: each header that the run wrote, latest first, erased when no item is
// on file under it (its items taken back before); then the counter.
bool Settle::headers() {
  std::size_t erased = 0;
  for (std::size_t k = v_.headers.size(); k-- > 0;) {
    const OpenedHeader& h = v_.headers[k];
    bool has = false;
    if (!has_items(h, has)) return false;
    if (has) continue;
    std::string header = f_.notafis->image();
    nfs::kNfsChave.put(header, h.key);
    Status st = wait_([&] { return (*f_.notafis)->read(header); });
    if (done(st)) st = (*f_.notafis)->erase(header);
    (*f_.notafis)->release();
    if (done(st)) ++erased;
    if (!done(st) && st != records::kNotFound)
      return fail("cabeçalho da nota {} não desfeito (status {})", h.key, st.str());
  }
  if (!counter()) return false;
  if (!v_.headers.empty())
    say_(fmt::format(fmt::runtime(cp1252("{}: {} nota(s) da rodada interrompida conferida(s) ({} apagada(s) por ficar "
                                         "sem itens; o número no arquivo de parâmetros não fica atrás de nenhuma nota "
                                         "ou item)")),
                     module_, v_.headers.size(), erased));
  return true;
}

// The counter: never behind a number that a header or an item of the run's series uses
// past the run's floor (the counter before its first invoice); set back to the floor
// (or to the highest number still used past it) where the run took it there.
bool Settle::counter() {
  std::optional<Decimal> floor;
  if (v_.counter_floor) floor = read_zoned(*v_.counter_floor, 0, false);
  Decimal run_top = Decimal::of(0);
  for (const OpenedHeader& h : v_.headers) {
    const Decimal n = read_zoned(nfs::kNfsNumero.in(std::string_view(h.key)), 0, false);
    if (!floor || n - Decimal::of(1) < *floor) floor = n - Decimal::of(1);
    if (run_top < n) run_top = n;
  }
  if (!floor) return true;
  std::string used;
  if (const Status st = highest_number_used(f_, wait_, v_.series, *floor, used); !st.ok())
    return fail("notas da série {} não lidas (status {})", v_.series, st.str());
  const Decimal top = used.empty() ? *floor : std::max(*floor, read_zoned(used, 0, false));
  std::string parameter = f_.paramet->image();
  par::kParChave.put(parameter, par::kRecordKey);
  Status st = wait_([&] { return (*f_.paramet)->read(parameter); });
  if (!done(st)) {
    (*f_.paramet)->release();
    return fail("registro de parâmetros não lido (status {})", st.str());
  }
  const Decimal now = read_zoned(par::kParNumnf.in(view(parameter)), 0, false);
  // Raised past every number used; set back only from a number the run took.
  const bool raise = now < top, lower = top < now && now <= run_top;
  if (raise || lower) {
    std::string number(par::kParNumnf.len, '0');
    write_zoned(std::span<char>(number), top, 0, false);
    par::kParNumnf.put(parameter, number);
    st = (*f_.paramet)->rewrite(parameter);
  }
  (*f_.paramet)->release();
  if (!done(st)) return fail("número do arquivo de parâmetros não acertado (status {})", st.str());
  return true;
}

}  // namespace

Settled settle_run(const JournalKind& kind, const Verdict& v, RunFiles files, const LockWait& wait,
                   const ConsoleLine& say, std::string_view module) {
  return Settle(kind, v, files, wait, say, module).run();
}

std::string settled_line(std::string_view module, const Settled& s) {
  return cp1252(fmt::format("{}: rodada interrompida acertada: {} lançamento(s) mantido(s), {} desfeito(s); "
                            "{} estoque(s) movido(s) pela quantidade do diário, {} não conferido(s); "
                            "{} histórico(s) gravado(s) ou apagado(s)",
                            module, s.stood, s.taken_back, s.moved, s.unproven, s.history));
}

Status find_history(StoreFile& histmov, const LockWait& wait, std::string_view mine, std::string& found,
                    bool& there) {
  there = false;
  constexpr std::size_t kPrefix = kHisChave.len - kHisSeq.len;
  found = std::string(mine);
  kHisSeq.put(found, "000");
  Status st = histmov->start(found, 0, kPrefix);
  while (st.ok()) {
    st = wait([&] { return histmov->read_next(found); });
    histmov->release();
    if (!st.ok() || kHisChave.in(std::string_view(found)).substr(0, kPrefix) != kHisChave.in(mine).substr(0, kPrefix))
      break;
    const std::string_view h = found;
    there = kHisTipo.in(h) == kHisTipo.in(mine) && kHisNumnf.in(h) == kHisNumnf.in(mine) &&
            kHisSerie.in(h) == kHisSerie.in(mine) && kHisDocumento.in(h) == kHisDocumento.in(mine) &&
            kHisItem.in(h) == kHisItem.in(mine);
    if (there) return records::kOk;
  }
  if (st.ok() || st == records::kNotFound || st == records::kEnd) return records::kOk;
  return st;
}

}  // namespace qir::transfers
