#include "transfers/settle.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <vector>

#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/produto.h"
#include "platform/forms/front_end.h"
#include "transfers/history.h"
#include "transfers/item_booking.h"
#include "transfers/stock_note.h"

namespace qir::transfers {
namespace {

namespace pro = layouts::produto;
using namespace layouts::histmov;
using records::Status;

std::string_view trimmed(std::string_view key) { return forms::trim_right(key); }

// The settle of one cut run.
class Settle {
 public:
  Settle(const RunJournal& journal, SettleFiles files, const LockWait& wait, const ConsoleLine& say,
         std::string_view module)
      : journal_(journal), f_(files), wait_(wait), say_(say), module_(module) {}

  Settled run(bool take_back_whole);

 private:
  bool decide_chains();
  bool item_on_file(const Booking& b, bool& on_file);
  bool ours(std::string_view item, const Booking& b) const;
  bool erase_item(const Booking& b);
  bool stock(const Booking& b, bool stands);
  bool move_by_note(const Booking& b, std::optional<bool>& holds);
  bool unproven(const Booking& b, std::string_view why);
  bool history(const Booking& b, bool stands);
  bool find_history(const Booking& b, std::string& found, bool& there);
  template <typename... Args>
  bool fail(std::string_view utf8_text, const Args&... args) {
    say_(fmt::format("{}: {}", module_, fmt::format(fmt::runtime(cp1252(utf8_text)), args...)));
    out_.ok = false;
    return false;
  }

  const RunJournal& journal_;
  SettleFiles f_;
  const LockWait& wait_;
  const ConsoleLine& say_;
  std::string_view module_;
  Settled out_;
  // A run of the build before: whether each product's stock holds the moves of its
  // bookings (all of them, or none).
  std::map<std::string, bool, std::less<>> chains_;
};

Settled Settle::run(bool take_back_whole) {
  const std::vector<Booking>& bookings = journal_.bookings();
  if (!decide_chains()) return out_;
  std::vector<bool> stands(bookings.size(), false);
  for (std::size_t k = 0; k < bookings.size(); ++k) {
    bool on_file = false;
    if (!item_on_file(bookings[k], on_file)) return out_;
    stands[k] = on_file && !take_back_whole;
  }
  // Taken back latest first, then the others completed in their order (a history
  // record then gets the sequence an uninterrupted run gave it).
  for (std::size_t k = bookings.size(); k-- > 0;) {
    if (stands[k]) continue;
    if (!erase_item(bookings[k]) || !stock(bookings[k], false) || !history(bookings[k], false)) return out_;
    ++out_.taken_back;
  }
  for (std::size_t k = 0; k < bookings.size(); ++k) {
    if (!stands[k]) continue;
    if (!stock(bookings[k], true) || !history(bookings[k], true)) return out_;
    ++out_.stood;
  }
  return out_;
}

// A run of the build before kept, for each booking, the stock that its move left. The
// bookings of one product form a chain of moves, made in order: its first value is the
// stock before the first move, its last the stock after the last one. A product's
// record commits its changes in order, so the stock holds a first part of the chain's
// moves; where it holds the last value they all reached the file, where it holds the
// first value none did. Any other value (the store system changed the stock since, or
// the run was cut inside the chain) decides nothing: the run is left as it is for a
// person (said, one console line per product), and nothing of it is settled. False then,
// or when a file failed.
bool Settle::decide_chains() {
  struct Chain {
    Decimal first, last;
  };
  std::map<std::string, Chain, std::less<>> chains;
  for (const Booking& b : journal_.bookings()) {
    if (!(b.seq == 0 || journal_.run().empty()) || !b.stock_after) continue;
    const auto [at, added] = chains.try_emplace(b.product, Chain{*b.stock_after - b.quantity, *b.stock_after});
    if (!added) at->second.last = *b.stock_after;
  }
  bool decided = true;
  for (const auto& [code, chain] : chains) {
    std::string product = f_.produto.image();
    pro::kProCodigo.put(product, code);
    const Status read = wait_([&] { return f_.produto->read(product); });
    f_.produto->release();
    if (read == records::kNotFound) continue;  // nothing to move: said with each booking
    if (!read.ok()) return fail("produto {} não lido (status {})", code, read.str());
    const Decimal now = stock_of(product);
    if (now == chain.last || now == chain.first) {
      chains_.emplace(code, now == chain.last);
      continue;
    }
    decided = false;
    say_(fmt::format(fmt::runtime(cp1252("{}: rodada da versão anterior: o estoque {} do produto {} não é o que ela "
                                         "deixou, {}, nem o de antes, {}: nada acertado")),
                     module_, now.str(), code, chain.last.str(), chain.first.str()));
  }
  if (!decided) {
    out_.undecided = true;
    out_.ok = false;
  }
  return decided;
}

// Whether the booking's item is on file: its key, with its product and quantity (an
// item of that key with others is another program's).
bool Settle::item_on_file(const Booking& b, bool& on_file) {
  std::string item = f_.items.image();
  f_.items.layout().prime_key().put(item, b.item_key);
  const Status st = wait_([&] { return f_.items->read(item); });
  f_.items->release();
  if (!st.ok() && st != records::kNotFound) return fail("item {} não lido (status {})", trimmed(b.item_key), st.str());
  on_file = st.ok() && ours(item, b);
  return true;
}

bool Settle::ours(std::string_view item, const Booking& b) const {
  const JournalKind& kind = journal_.kind();
  return read_zoned(kind.item_product.in(item), 0, false) == read_zoned(b.product, 0, false) &&
         kind.item_quantity.get(item) == abs(b.quantity);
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
// missing from a standing booking, or put back where one taken back moved it.
bool Settle::stock(const Booking& b, bool stands) {
  const bool of_build_before = b.seq == 0 || journal_.run().empty();
  if (of_build_before && !b.stock_after) return unproven(b, cp1252("rodada da versão anterior, sem prova no arquivo"));
  std::string product = f_.produto.image();
  pro::kProCodigo.put(product, b.product);
  const Status read = wait_([&] { return f_.produto->read(product); });
  if (read == records::kNotFound) return unproven(b, cp1252("produto não cadastrado"));
  if (!read.ok()) return fail("produto {} não lido (status {})", b.product, read.str());
  std::optional<bool> holds;
  std::string why;
  bool known = true;
  if (!of_build_before)
    known = move_by_note(b, holds);
  else if (const auto chain = chains_.find(b.product); chain != chains_.end())
    holds = b.quantity.zero() ? stands : chain->second;
  if (!known || (holds && *holds == stands)) {  // a failure (said), or as it should be
    f_.produto->release();
    return known;
  }
  if (holds && !move_stock(product, stands ? b.quantity : -b.quantity, &why)) holds.reset();
  if (!holds) {
    f_.produto->release();
    return unproven(b, why);
  }
  const Status st = of_build_before
                        ? f_.produto->rewrite(product)
                        : rewrite_with_note(*f_.produto, product, journal_.kind(), journal_.run(), b, stands);
  f_.produto->release();
  if (!st.ok()) return fail("estoque do produto {} não acertado (status {})", b.product, st.str());
  ++out_.moved;
  return true;
}

// Whether the product's stock note holds the booking's move; false when the note
// cannot be read (said).
bool Settle::move_by_note(const Booking& b, std::optional<bool>& holds) {
  std::string note;
  const Status noted = f_.produto->read_note(stock_note_name(journal_.kind(), b.product), note);
  if (!noted.ok() && noted != records::kNotFound)
    return fail("nota do estoque do produto {} não lida (status {})", b.product, noted.str());
  holds = note_holds(note, journal_.run(), b.seq);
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

// The booking's history record: any sequence of its product, date and time, of the
// same type, invoice, document and item.
bool Settle::find_history(const Booking& b, std::string& found, bool& there) {
  there = false;
  constexpr std::size_t kPrefix = kHisChave.len - kHisSeq.len;
  found = b.history;
  kHisSeq.put(found, "000");
  Status st = f_.histmov->start(found, 0, kPrefix);
  while (st.ok()) {
    st = wait_([&] { return f_.histmov->read_next(found); });
    f_.histmov->release();
    if (!st.ok() || kHisChave.in(std::string_view(found)).substr(0, kPrefix) !=
                        kHisChave.in(std::string_view(b.history)).substr(0, kPrefix))
      break;
    const std::string_view h = found, mine = b.history;
    there = kHisTipo.in(h) == kHisTipo.in(mine) && kHisNumnf.in(h) == kHisNumnf.in(mine) &&
            kHisSerie.in(h) == kHisSerie.in(mine) && kHisDocumento.in(h) == kHisDocumento.in(mine) &&
            kHisItem.in(h) == kHisItem.in(mine);
    if (there) return true;
  }
  if (st.ok() || st == records::kNotFound || st == records::kEnd) return true;
  return fail("histórico do produto {} não lido (status {})", b.product, st.str());
}

bool Settle::history(const Booking& b, bool stands) {
  std::string found;
  bool there = false;
  if (!find_history(b, found, there)) return false;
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
  const HistoryWrite w = write_history(*f_.histmov, record);
  if (!w.written) return fail("{}", history_failure(record, w));
  ++out_.history;
  return true;
}

}  // namespace

Settled settle_bookings(const RunJournal& journal, SettleFiles files, bool take_back_whole, const LockWait& wait,
                        const ConsoleLine& say, std::string_view module) {
  return Settle(journal, files, wait, say, module).run(take_back_whole);
}

std::string settled_line(std::string_view module, const Settled& s) {
  return cp1252(fmt::format("{}: rodada interrompida acertada: {} lançamento(s) mantido(s), {} desfeito(s); "
                            "{} estoque(s) movido(s) pela quantidade do diário, {} não conferido(s); "
                            "{} histórico(s) gravado(s) ou apagado(s)",
                            module, s.stood, s.taken_back, s.moved, s.unproven, s.history));
}

}  // namespace qir::transfers
