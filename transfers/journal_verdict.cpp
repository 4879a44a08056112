#include "transfers/journal_verdict.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/places.h"
#include "common/text.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "platform/durable_file.h"
#include "platform/forms/front_end.h"
#include "transfers/history.h"
#include "transfers/item_booking.h"
#include "transfers/stock_note.h"
#include "transfers/transfer_booking.h"

namespace qir::transfers {
namespace {

namespace pro = layouts::produto;
namespace nfs = layouts::notafis;
namespace nfi = layouts::notaite;
namespace mvi = layouts::movitem;
namespace his = layouts::histmov;
using records::Status;
using Part = RunJournal::RunPart;

bool is_transfers(const JournalKind& kind) { return &kind == &kTransfersJournal; }

std::string padded_key(std::string_view key) {
  std::string k(key.substr(0, std::min(key.size(), kBkItemKey.len)));
  k.resize(kBkItemKey.len, ' ');
  return k;
}

// The invoice of the header key `key` as the invoice table keeps it (kInvoiceWidth).
std::string invoice_of(std::string_view key) {
  return std::string(nfs::kNfsNumero.in(key)) + std::string(nfs::kNfsCliente.in(key)) +
         std::string(nfs::kNfsSerie.in(key));
}

// Whether `header` is a header that the transfers job writes.
bool transfer_header_of_ours(std::string_view header) {
  return nfs::kNfsTipo.in(header) == "201" && forms::trim_right(nfs::kNfsUsuario.in(header)) == "MONITOR" &&
         forms::trim_right(nfs::kNfsOperacao.in(header)) == "TRANSFERENCIA";
}

// HHMM one minute before `hhmm` ("0000" stays).
std::string minute_before(std::string_view hhmm) {
  int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0'), m = (hhmm[2] - '0') * 10 + (hhmm[3] - '0');
  if (h == 0 && m == 0) return "0000";
  if (m-- == 0) {
    m = 59;
    --h;
  }
  return fmt::format("{:02}{:02}", h, m);
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

JudgedBooking judged(Booking b, JudgedBooking::Source source) {
  JudgedBooking jb;
  jb.booking = std::move(b);
  jb.source = source;
  return jb;
}

bool has_damage(const RunJournal& j, const Part& p) {
  return std::any_of(p.bad.begin(), p.bad.end(), [&](std::size_t k) { return !j.bad_entries()[k].torn; });
}

class Judge {
 public:
  Judge(const RunJournal& j, RunFiles f, const LockWait& wait, const Decisions& d,
        const std::optional<std::string>& last_return)
      : j_(j), kind_(j.kind()), f_(f), wait_(wait), d_(d), last_return_(last_return) {}

  Verdict run();

 private:
  bool restore(const Part& part);
  bool restore_from_return();
  bool ended_by_return();
  std::optional<Decimal> floor_before_cut(const Part& cut) const;
  void resolve_by_items();
  bool cut(const Part& part);
  void learn_run(const Booking& b);
  bool walk_products();
  bool scan_history(std::string_view code);
  void resolve_run(const Part& part);
  bool find_lost();
  bool scan_items(const Decimal& from);
  bool scan_headers(const Decimal& from);
  JudgedBooking* known(std::string_view item_key);
  JudgedBooking& add_lost(Booking b);
  bool read_item(std::string_view key, std::string& item, bool& found);
  bool ours(std::string_view item, const Booking& b) const;
  bool judge(JudgedBooking& jb);
  bool decide_chains();
  template <typename... Args>
  bool fail(std::string_view utf8_text, const Args&... args) {
    v_.failure = fmt::format(fmt::runtime(cp1252(utf8_text)), args...);
    return false;
  }

  const RunJournal& j_;
  const JournalKind& kind_;
  RunFiles f_;
  const LockWait& wait_;
  const Decisions& d_;
  const std::optional<std::string>& last_return_;
  Verdict v_;
  const Part* cut_ = nullptr;  // the cut run's part
  bool lossy_ = false;  // the cut run's part is not whole: its lost bookings are looked for
  std::map<std::string, StockNote> notes_;  // product -> its note of this job, once walked
  bool walked_ = false;
  // What the cut run's bookings tell of it: the dates (YYYYMMDD) and the earliest time
  // of their history records, and their user.
  std::set<std::string> dates_;
  std::string earliest_, user_;
  std::vector<std::string> codes_;      // every product, once walked
  std::vector<std::string> histories_;  // history records that may be lost bookings'
  std::map<std::string, std::string> items_;  // item key -> the item on file, as judged
};

Verdict Judge::run() {
  const std::vector<Part>& parts = j_.runs();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const Part& p = parts[k];
    if (p.ended) {
      if (has_damage(j_, p) && !restore(p)) return v_;
      continue;
    }
    // A run neither ended nor the last one: none that this system writes.
    if (k + 1 == parts.size() && !cut(p)) return v_;
  }
  const bool whole = !j_.damaged() && j_.torn_bytes() == 0;
  if (!whole && is_transfers(kind_) && !restore_from_return()) return v_;
  return v_;
}

// The last return file's booked lines whose item is on file, where the journal names
// them not (its B entries lost): booked again.
bool Judge::restore_from_return() {
  if (!last_return_) return true;
  const std::string& lines = *last_return_;
  for (std::size_t at = 0; at + kReturnLineWidth <= lines.size(); at += kReturnLineWidth) {
    const std::string body(kRetBody.in(std::string_view(lines).substr(at, kReturnLineWidth)));
    const std::string_view id = kRbId.in(std::string_view(body)), number = kRbNumnf.in(std::string_view(body));
    if (zero_digits(id) || zero_digits(number) || j_.booked(id) != nullptr) continue;
    if (std::find(v_.restored_booked.begin(), v_.restored_booked.end(), body) != v_.restored_booked.end()) continue;
    if (std::any_of(v_.bookings.begin(), v_.bookings.end(), [&](const JudgedBooking& jb) {
          return kRbId.in(std::string_view(jb.booking.return_body)) == id;
        }))
      continue;  // a line of the cut run, which is taken back
    // Its item: of that invoice number, series and item number, for any customer.
    std::string item = f_.items.image();
    nfi::kNfiTipo.put(item, "201");
    nfi::kNfiNumero.put(item, number);
    nfi::kNfiSerie.put(item, kRbSerie.in(std::string_view(body)));
    Status st = f_.items->start(item, 0, nfi::kNfiTipo.len + nfi::kNfiNumero.len + nfi::kNfiSerie.len);
    bool found = false;
    while (st.ok() && !found) {
      st = wait_([&] { return f_.items->read_next(item); });
      f_.items->release();
      if (!st.ok() || nfi::kNfiNumero.in(view(item)) != number ||
          nfi::kNfiSerie.in(view(item)) != kRbSerie.in(std::string_view(body)))
        break;
      found = nfi::kNfiItem.in(view(item)) == kRbItem.in(std::string_view(body));
    }
    if (!st.ok() && st != records::kNotFound && st != records::kEnd)
      return fail("itens da nota {} não lidos (status {})", number, st.str());
    if (found) v_.restored_booked.push_back(body);
  }
  return true;
}

// A run that the journal shows cut (its end lost with its damaged or torn entries)
// whose lines the last return file holds got to its return file, after its end: it
// ended. Nothing of it is taken back; its headers owe their issue where the journal
// says nothing of them (an invoice that holds a protocol is printed again, never sent
// again), and its lines get their B entries back from the return file.
bool Judge::ended_by_return() {
  if (!is_transfers(kind_) || !last_return_) return false;
  const std::string& lines = *last_return_;
  bool ended = false;
  for (std::size_t at = 0; at + kReturnLineWidth <= lines.size() && !ended; at += kReturnLineWidth) {
    const std::string_view body = kRetBody.in(std::string_view(lines).substr(at, kReturnLineWidth));
    if (zero_digits(kRbNumnf.in(body))) continue;
    ended = std::any_of(v_.bookings.begin(), v_.bookings.end(), [&](const JudgedBooking& jb) {
      const std::string_view key = jb.booking.item_key;
      return nfi::kNfiNumero.in(key) == kRbNumnf.in(body) && nfi::kNfiSerie.in(key) == kRbSerie.in(body) &&
             nfi::kNfiItem.in(key) == kRbItem.in(body);
    });
  }
  if (!ended) return false;
  for (const OpenedHeader& h : v_.headers) {
    const std::string invoice = invoice_of(h.key);
    const auto owed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), invoice) != list.end();
    };
    if (owed(j_.issue_owed()) || owed(j_.notice_owed()) || j_.marked(invoice) || owed(v_.restored_owed)) continue;
    v_.restored_owed.push_back(invoice);
  }
  v_.bookings.clear();
  v_.headers.clear();
  v_.cut = false;
  return true;
}

// Where the cut run's invoices may start when nothing of the run names one: after every
// invoice that the journal's other runs and the last return file name; from the first
// number when no return file was ever written and the journal names none.
std::optional<Decimal> Judge::floor_before_cut(const Part& cut) const {
  std::optional<Decimal> top;
  const auto take = [&](std::string_view number) {
    if (zero_digits(number)) return;
    const Decimal n = read_zoned(number, 0, false);
    if (!top || *top < n) top = n;
  };
  for (const Part& p : j_.runs()) {
    if (&p == &cut) continue;
    for (const OpenedHeader& h : p.headers) take(nfs::kNfsNumero.in(std::string_view(h.key)));
    for (const Booking& b : p.bookings) take(nfi::kNfiNumero.in(std::string_view(b.item_key)));
  }
  for (const std::string& body : j_.booked_bodies()) take(kRbNumnf.in(std::string_view(body)));
  if (last_return_)
    for (std::size_t at = 0; at + kReturnLineWidth <= last_return_->size(); at += kReturnLineWidth)
      take(kRbNumnf.in(kRetBody.in(std::string_view(*last_return_).substr(at, kReturnLineWidth))));
  if (top) return *top;
  if (!last_return_) return Decimal::of(0);
  return std::nullopt;
}

// The run's id from the note of a product whose move names one of the run's items.
void Judge::resolve_by_items() {
  if (!v_.run.empty()) return;
  std::set<std::string> runs;
  for (const auto& [code, n] : notes_)
    for (const NotedMove& m : n.held)
      if (!m.item_key.empty() && known(m.item_key) != nullptr) runs.insert(n.run);
  if (runs.size() == 1) v_.run = *runs.begin();
}

// A run that ended, with bad entries: what they may have held of its end.
bool Judge::restore(const Part& part) {
  for (const Booking& b : part.bookings) {
    const std::string_view id = kRbId.in(std::string_view(b.return_body));
    if (zero_digits(id) || j_.booked(id) != nullptr) continue;
    std::string item;
    bool found = false;
    if (!read_item(b.item_key, item, found)) return false;
    if (found && ours(item, b)) v_.restored_booked.push_back(b.return_body);
  }
  if (!is_transfers(kind_)) return true;
  for (const OpenedHeader& h : part.headers) {
    const std::string invoice = invoice_of(h.key);
    const auto owed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), invoice) != list.end();
    };
    if (owed(part.owed) || owed(j_.issue_owed()) || owed(j_.notice_owed()) || j_.marked(invoice)) continue;
    v_.restored_owed.push_back(invoice);
  }
  return true;
}

void Judge::learn_run(const Booking& b) {
  if (b.history.size() != his::kLength) return;
  const std::string_view h = b.history;
  dates_.emplace(his::kHisData.in(h));
  const std::string hhmm(his::kHisHora.in(h));
  if (earliest_.empty() || hhmm < earliest_) earliest_ = hhmm;
  if (user_.empty()) user_ = std::string(his::kHisUsuario.in(h));
  if (v_.series.empty() && is_transfers(kind_)) v_.series = std::string(his::kHisSerie.in(h));
}

bool Judge::cut(const Part& part) {
  cut_ = &part;
  v_.of_build_before = part.of_build_before;
  v_.run = part.id;
  for (const Booking& b : part.bookings) {
    v_.bookings.push_back(judged(b, JudgedBooking::Source::kWhole));
    learn_run(b);
  }
  for (const Booking& b : part.torn_bookings) {
    v_.bookings.push_back(judged(b, JudgedBooking::Source::kTorn));
    learn_run(b);
  }
  v_.headers = part.headers;
  if (is_transfers(kind_) && v_.series.empty() && !part.headers.empty())
    v_.series = std::string(nfs::kNfsSerie.in(std::string_view(part.headers[0].key)));
  // The counter before the first invoice: the first header's, where no bad entry came
  // before it (a header may have been lost there).
  if (!part.headers.empty()) {
    const std::size_t first = part.headers[0].entry;
    const bool bad_before = std::any_of(part.bad.begin(), part.bad.end(),
                                        [&](std::size_t k) { return j_.bad_entries()[k].number < first; });
    if (!bad_before) v_.counter_floor = part.headers[0].number_before;
  }
  lossy_ = !part.bad.empty() || part.torn;
  if (!part.of_build_before && (lossy_ || v_.run.empty())) {
    if (!walk_products()) return false;
    resolve_run(part);
  }
  if (lossy_ && !part.of_build_before) {
    v_.compared = true;
    if (!find_lost()) return false;
    if (ended_by_return()) return true;
  }
  for (JudgedBooking& jb : v_.bookings)
    if (!judge(jb)) return false;
  // A booking of the torn tail whose traces are nowhere stood for no change.
  std::erase_if(v_.bookings, [](const JudgedBooking& jb) {
    return jb.source == JudgedBooking::Source::kTorn && !jb.item_on_file && jb.stock_holds != true &&
           !jb.history_on_file;
  });
  if (part.of_build_before && !decide_chains()) return false;
  for (JudgedBooking& jb : v_.bookings) {
    if (jb.source != JudgedBooking::Source::kWhole) ++v_.lost;
    if (jb.asks)
      if (const auto d = d_.find(jb.booking.entry); d != d_.end()) jb.decided = d->second;
    jb.stands = !kind_.take_back_whole && jb.item_on_file;
  }
  // A goods entry that the journal lost and that stands by its item is completed: its
  // history record, where the files hold none, made as the run made the others.
  for (JudgedBooking& jb : v_.bookings) {
    Booking& b = jb.booking;
    if (!jb.stands || !b.history.empty() || dates_.empty()) continue;
    const std::string& date = *dates_.begin();
    b.history = entry_history(items_[padded_key(b.item_key)], date.substr(6, 2) + date.substr(4, 2) + date.substr(0, 4),
                              earliest_.empty() ? "0000" : earliest_, user_);
  }
  v_.cut = !v_.bookings.empty() || !v_.headers.empty();
  if (v_.cut && f_.paramet != nullptr) {
    std::string parameter = f_.paramet->image();
    layouts::paramet::kParChave.put(parameter, layouts::paramet::kRecordKey);
    const Status st = wait_([&] { return (*f_.paramet)->read(parameter); });
    (*f_.paramet)->release();
    if (st.ok()) v_.counter = std::string(layouts::paramet::kParNumnf.in(view(parameter)));
  }
  return true;
}

// Every product, in key order: its note of this job, and (when the journal lost
// bookings) its history records that may be theirs.
bool Judge::walk_products() {
  std::string product = f_.produto.image();
  std::fill(product.begin(), product.end(), '\0');
  Status st = f_.produto->start(product);
  if (st == records::kNotFound) return walked_ = true;
  if (!st.ok()) return fail("produtos não lidos (status {})", st.str());
  for (;;) {
    st = wait_([&] { return f_.produto->read_next(product); });
    f_.produto->release();
    if (st == records::kEnd) break;
    if (!st.ok()) return fail("produtos não lidos (status {})", st.str());
    const std::string code(pro::kProCodigo.in(std::string_view(product)));
    std::string note;
    const Status noted = f_.produto->read_note(stock_note_name(kind_, code), note);
    if (!noted.ok() && noted != records::kNotFound)
      return fail("nota do estoque do produto {} não lida (status {})", code, noted.str());
    if (StockNote n = read_stock_note(note); !n.run.empty()) notes_.emplace(code, std::move(n));
    codes_.push_back(code);
  }
  return walked_ = true;
}

// The history records of product `code` that may be a lost booking's: of the run's
// dates (the transfers: any date where none is known), its type, and the transfers'
// user and series or the goods entries' user and minutes.
bool Judge::scan_history(std::string_view code) {
  const bool transfers = is_transfers(kind_);
  // The goods entries of a damaged journal that names no date of its run: any of their
  // records whose item is not on file (a booking stands by its item; one without it is
  // a cut run's). Not for a torn tail alone: what a power cut tore was never synced,
  // and left nothing on file; records without their item are then the store system's.
  const bool orphans_only = !transfers && dates_.empty();
  if (orphans_only && !j_.damaged()) return true;
  std::vector<std::string> prefixes(dates_.begin(), dates_.end());
  if (prefixes.empty()) prefixes.emplace_back();
  const std::string from = earliest_.empty() ? "0000" : minute_before(earliest_);
  for (const std::string& date : prefixes) {
    std::string area = f_.histmov.image();
    his::kHisProduto.put(area, code);
    his::kHisData.put(area, date.empty() ? std::string(8, '0') : date);
    const std::size_t length = his::kHisProduto.len + (date.empty() ? 0 : his::kHisData.len);
    Status st = f_.histmov->start(area, 0, length);
    while (st.ok()) {
      std::string found = area;
      st = wait_([&] { return f_.histmov->read_next(found); });
      f_.histmov->release();
      if (!st.ok()) break;
      const std::string_view h = found;
      if (his::kHisChave.in(h).substr(0, length) != his::kHisChave.in(std::string_view(area)).substr(0, length)) break;
      area = found;
      bool of_run =
          transfers ? his::kHisTipo.in(h) == "201" && forms::trim_right(his::kHisUsuario.in(h)) == "MONITOR" &&
                          (v_.series.empty() || his::kHisSerie.in(h) == v_.series)
                    : his::kHisTipo.in(h) == "103" && (orphans_only || his::kHisHora.in(h) >= from) &&
                          (user_.empty() || his::kHisUsuario.in(h) == user_);
      if (of_run && orphans_only) {
        std::string item;
        bool on_file = false;
        if (!read_item(std::string(his::kHisTipo.in(h)) + std::string(his::kHisDocumento.in(h)) +
                           std::string(his::kHisItem.in(h)),
                       item, on_file))
          return false;
        of_run = !on_file;
      }
      if (of_run) histories_.push_back(found);
    }
    if (!st.ok() && st != records::kNotFound && st != records::kEnd)
      return fail("histórico do produto {} não lido (status {})", code, st.str());
  }
  return true;
}

// The run's id where its R entry is not whole: the note of one of its bookings names
// the run with that booking's seq and item; else a note whose run begins with the
// first 8 or more digits that a bad R entry still holds.
void Judge::resolve_run(const Part& part) {
  if (!v_.run.empty()) return;
  for (const JudgedBooking& jb : v_.bookings) {
    const auto n = notes_.find(jb.booking.product);
    if (n == notes_.end()) continue;
    for (const NotedMove& m : n->second.held)
      if (m.seq == jb.booking.seq && m.item_key == padded_key(jb.booking.item_key)) {
        v_.run = n->second.run;
        return;
      }
  }
  for (const std::size_t k : part.bad) {
    const std::string& bytes = j_.bad_entries()[k].bytes;
    if (bytes.empty() || bytes[0] != 'R') continue;
    std::size_t digits = 1;
    while (digits < bytes.size() && digits <= 16 && hex_digit(bytes[digits])) ++digits;
    const std::string prefix = bytes.substr(1, digits - 1);
    if (prefix.size() < 8) continue;
    std::set<std::string> runs;
    for (const auto& [code, n] : notes_)
      if (n.run.starts_with(prefix)) runs.insert(n.run);
    if (runs.size() == 1) {
      v_.run = *runs.begin();
      return;
    }
  }
}

JudgedBooking* Judge::known(std::string_view item_key) {
  const std::string key = padded_key(item_key);
  for (JudgedBooking& jb : v_.bookings)
    if (padded_key(jb.booking.item_key) == key) return &jb;
  return nullptr;
}

JudgedBooking& Judge::add_lost(Booking b) {
  b.return_body.assign(kReturnBodyWidth, ' ');
  b.item_key = padded_key(b.item_key);
  v_.bookings.push_back(judged(std::move(b), JudgedBooking::Source::kFiles));
  return v_.bookings.back();
}

// What the files hold of the cut run beyond the bookings that the journal kept.
bool Judge::find_lost() {
  const std::size_t headers_known = v_.headers.size();
  std::optional<Decimal> lowest;
  if (is_transfers(kind_)) {
    // The run's invoice numbers start at its lowest known one.
    const auto lower = [&](std::string_view number) {
      const Decimal n = read_zoned(number, 0, false);
      if (!lowest || n < *lowest) lowest = n;
    };
    for (const OpenedHeader& h : v_.headers) lower(nfs::kNfsNumero.in(std::string_view(h.key)));
    for (const OpenedHeader& h : cut_->torn_headers) lower(nfs::kNfsNumero.in(std::string_view(h.key)));
    for (const JudgedBooking& jb : v_.bookings) lower(nfi::kNfiNumero.in(std::string_view(jb.booking.item_key)));
    if (v_.counter_floor) lower(next_number(*v_.counter_floor));
    if (!v_.run.empty())
      for (const auto& [code, n] : notes_)
        if (n.run == v_.run)
          for (const NotedMove& m : n.held)
            if (!m.item_key.empty()) lower(nfi::kNfiNumero.in(std::string_view(m.item_key)));
    if (!lowest)
      if (const std::optional<Decimal> floor = floor_before_cut(*cut_)) lowest = *floor + Decimal::of(1);
    if (v_.series.empty() && !v_.bookings.empty())
      v_.series = std::string(nfi::kNfiSerie.in(std::string_view(v_.bookings[0].booking.item_key)));
    if (v_.series.empty() && f_.paramet != nullptr) {
      std::string parameter = f_.paramet->image();
      layouts::paramet::kParChave.put(parameter, layouts::paramet::kRecordKey);
      const Status st = wait_([&] { return (*f_.paramet)->read(parameter); });
      (*f_.paramet)->release();
      if (!st.ok()) return fail("registro de parâmetros não lido (status {})", st.str());
      v_.series = std::string(layouts::paramet::kParSerienf.in(view(parameter)));
    }
    if (lowest && (!scan_items(*lowest) || !scan_headers(*lowest))) return false;
    resolve_by_items();
  }
  // The moves of the run that the stocks hold and no booking of the journal names.
  if (!v_.run.empty())
    for (const auto& [code, n] : notes_) {
      if (n.run != v_.run) continue;
      for (const NotedMove& m : n.held) {
        if (!m.quantity || m.item_key.empty()) continue;  // the build before's note tells no more
        if (known(m.item_key) != nullptr) continue;
        Booking b;
        b.seq = m.seq;
        b.product = code;
        b.quantity = *m.quantity;
        b.item_key = m.item_key;
        add_lost(std::move(b));
      }
    }
  // The history records of the run's bookings that no other trace shows: looked for
  // over the run's dates; over every date only where the journal is damaged or the files
  // show what it lost (a tail that a power cut tore left nothing on file).
  const bool lost_more = v_.headers.size() > headers_known ||
                         std::any_of(v_.bookings.begin(), v_.bookings.end(), [](const JudgedBooking& jb) {
                           return jb.source == JudgedBooking::Source::kFiles;
                         });
  if (!dates_.empty() || j_.damaged() || lost_more)
    for (const std::string& code : codes_)
      if (!scan_history(code)) return false;
  if (is_transfers(kind_)) {
    if (!lowest) return true;
    for (const std::string& h : histories_) {
      const std::string_view r = h;
      if (read_zoned(his::kHisNumnf.in(r), 0, false) < *lowest || his::kHisSerie.in(r) != v_.series) continue;
      const std::string key = std::string(his::kHisTipo.in(r)) + std::string(his::kHisNumnf.in(r)) +
                              std::string(his::kHisSerie.in(r)) + std::string(his::kHisNfcompl.in(r)) +
                              std::string(his::kHisTipocli.in(r)) + std::string(his::kHisCliente.in(r)) +
                              std::string(his::kHisItem.in(r));
      JudgedBooking* jb = known(key);
      if (jb == nullptr) {
        Booking b;
        b.product = std::string(his::kHisProduto.in(r));
        b.quantity = -read_zoned(his::kHisQtd.in(r), 4);
        b.item_key = key;
        jb = &add_lost(std::move(b));
      }
      if (jb->booking.history.empty()) jb->booking.history = h;
    }
    return true;
  }
  for (const std::string& h : histories_) {
    const std::string_view r = h;
    const std::string key =
        std::string(his::kHisTipo.in(r)) + std::string(his::kHisDocumento.in(r)) + std::string(his::kHisItem.in(r));
    JudgedBooking* jb = known(key);
    if (jb == nullptr) {
      Booking b;
      b.product = std::string(his::kHisProduto.in(r));
      b.quantity = read_zoned(his::kHisQtd.in(r), 4);
      b.item_key = key;
      jb = &add_lost(std::move(b));
    }
    if (jb->booking.history.empty()) jb->booking.history = h;
  }
  return true;
}

// The transfer items of the run's series from the invoice number `from` on, whose
// header is the transfers job's or missing: the run's.
bool Judge::scan_items(const Decimal& from) {
  std::string area = f_.items.image();
  nfi::kNfiTipo.put(area, "201");
  write_zoned(nfi::kNfiNumero.in(area), from, 0, false);
  Status st = f_.items->start(area, 0, nfi::kNfiTipo.len + nfi::kNfiNumero.len);
  while (st.ok()) {
    std::string item = area;
    st = wait_([&] { return f_.items->read_next(item); });
    f_.items->release();
    if (!st.ok() || nfi::kNfiTipo.in(view(item)) != "201") break;
    if (nfi::kNfiSerie.in(view(item)) != v_.series) continue;
    std::string header = f_.notafis->image();
    nfs::kNfsChave.put(header, nfi::kNfiNota.in(view(item)));
    const Status hst = wait_([&] { return (*f_.notafis)->read(header); });
    (*f_.notafis)->release();
    if (!hst.ok() && hst != records::kNotFound) return fail("nota {} não lida (status {})", nfs::kNfsChave.in(view(header)), hst.str());
    if (hst.ok() && !transfer_header_of_ours(header)) continue;
    const std::string key(nfi::kNfiChave.in(view(item)));
    items_[padded_key(key)] = item;
    if (known(key) != nullptr) continue;
    Booking b;
    b.product = std::string(nfi::kNfiProduto.in(view(item)));
    b.quantity = -nfi::kNfiQtd.get(item);
    b.item_key = key;
    add_lost(std::move(b));
  }
  if (!st.ok() && st != records::kNotFound && st != records::kEnd)
    return fail("itens das notas não lidos (status {})", st.str());
  return true;
}

// The transfers job's headers of the run's series from the invoice number `from` on.
bool Judge::scan_headers(const Decimal& from) {
  std::string area = f_.notafis->image();
  write_zoned(nfs::kNfsNumero.in(area), from, 0, false);
  Status st = (*f_.notafis)->start(area, nfs::kAlternateKeyNumero, nfs::kNfsNumero.len);
  while (st.ok()) {
    std::string header = area;
    st = wait_([&] { return (*f_.notafis)->read_next(header); });
    (*f_.notafis)->release();
    if (!st.ok()) break;
    if (nfs::kNfsSerie.in(view(header)) != v_.series || !transfer_header_of_ours(header)) continue;
    const std::string key(nfs::kNfsChave.in(view(header)));
    if (std::none_of(v_.headers.begin(), v_.headers.end(), [&](const OpenedHeader& h) { return h.key == key; }))
      v_.headers.push_back({key, "", 0});
  }
  if (!st.ok() && st != records::kNotFound && st != records::kEnd)
    return fail("notas não lidas (status {})", st.str());
  std::sort(v_.headers.begin(), v_.headers.end(), [](const OpenedHeader& a, const OpenedHeader& b) {
    return nfs::kNfsNumero.in(std::string_view(a.key)) < nfs::kNfsNumero.in(std::string_view(b.key));
  });
  return true;
}

bool Judge::read_item(std::string_view key, std::string& item, bool& found) {
  item = f_.items.image();
  f_.items.layout().prime_key().put(item, key);
  const Status st = wait_([&] { return f_.items->read(item); });
  f_.items->release();
  if (!st.ok() && st != records::kNotFound)
    return fail("item {} não lido (status {})", forms::trim_right(key), st.str());
  found = st.ok();
  return true;
}

bool Judge::ours(std::string_view item, const Booking& b) const {
  return read_zoned(kind_.item_product.in(item), 0, false) == read_zoned(b.product, 0, false) &&
         kind_.item_quantity.get(item) == abs(b.quantity);
}

// What the files show of one booking: its item, its stock's move, its history record.
bool Judge::judge(JudgedBooking& jb) {
  const Booking& b = jb.booking;
  std::string item;
  bool found = false;
  if (!read_item(b.item_key, item, found)) return false;
  jb.item_on_file = found && ours(item, b);
  if (jb.item_on_file) items_[padded_key(b.item_key)] = item;
  if (!v_.of_build_before) {
    std::string note;
    const Status noted = f_.produto->read_note(stock_note_name(kind_, b.product), note);
    if (!noted.ok() && noted != records::kNotFound)
      return fail("nota do estoque do produto {} não lida (status {})", b.product, noted.str());
    const StockNote n = read_stock_note(note);
    const auto named = [&](const std::string& run) {
      return std::any_of(j_.runs().begin(), j_.runs().end(), [&](const Part& p) { return p.id == run; });
    };
    if (!v_.run.empty() || n.run.empty() || named(n.run)) {
      jb.stock_holds = note_holds(note, v_.run, b);
    } else {
      // A note of a run that nothing ties to this journal: it may be the cut run's.
      jb.asks = true;
      jb.asks_why = fmt::format(fmt::runtime(cp1252("a nota do estoque do produto {} é de uma rodada que o diário não "
                                                    "nomeia ({}): não se sabe se a rodada interrompida moveu o estoque")),
                                b.product, n.run);
    }
  }
  if (!b.history.empty()) {
    std::string found_history;
    if (const Status st = find_history(f_.histmov, wait_, b.history, found_history, jb.history_on_file); !st.ok())
      return fail("histórico do produto {} não lido (status {})", b.product, st.str());
  }
  return true;
}

// A run of the build before kept, for each booking, the stock that its move left. The
// bookings of one product form a chain of moves, made in order: its first value is the
// stock before the first move, its last the stock after the last one. A product's
// record commits its changes in order, so the stock holds a first part of the chain's
// moves; where it holds the last value they all reached the file, where it holds the
// first value none did. Any other value (the store system changed the stock since, or
// the run was cut inside the chain) no file decides: a person does, for each of its
// bookings.
bool Judge::decide_chains() {
  struct Chain {
    Decimal first, last;
  };
  std::map<std::string, Chain, std::less<>> chains;
  for (const JudgedBooking& jb : v_.bookings) {
    const Booking& b = jb.booking;
    if (!b.stock_after) continue;
    const auto [at, added] = chains.try_emplace(b.product, Chain{*b.stock_after - b.quantity, *b.stock_after});
    if (!added) at->second.last = *b.stock_after;
  }
  for (const auto& [code, chain] : chains) {
    std::string product = f_.produto.image();
    pro::kProCodigo.put(product, code);
    const Status read = wait_([&] { return f_.produto->read(product); });
    f_.produto->release();
    if (read == records::kNotFound) continue;  // nothing to move: said with each booking
    if (!read.ok()) return fail("produto {} não lido (status {})", code, read.str());
    const Decimal now = stock_of(product);
    for (JudgedBooking& jb : v_.bookings) {
      if (jb.booking.product != code || !jb.booking.stock_after) continue;
      if (now == chain.last || now == chain.first) {
        jb.stock_holds = jb.booking.quantity.zero() || now == chain.last;
      } else {
        jb.asks = true;
        jb.asks_why = fmt::format(fmt::runtime(cp1252("o estoque {} do produto {} não é o que ela deixou, {}, nem o de "
                                                      "antes, {}")),
                                  now.str(), code, chain.last.str(), chain.first.str());
      }
    }
  }
  return true;
}

}  // namespace

std::vector<std::size_t> Verdict::questions() const {
  std::vector<std::size_t> out;
  for (const JudgedBooking& jb : bookings)
    if (jb.asks && !jb.decided) out.push_back(jb.booking.entry);
  return out;
}

Verdict judge_journal(const RunJournal& journal, RunFiles files, const LockWait& wait, const Decisions& decisions,
                      const std::optional<std::string>& last_return) {
  return Judge(journal, files, wait, decisions, last_return).run();
}

std::vector<std::string> refused_decisions(const Verdict& v, const Decisions& decisions) {
  std::vector<std::string> out;
  for (const auto& decision : decisions) {
    const auto entry = decision.first;
    const bool booked = decision.second;
    const auto jb = std::find_if(v.bookings.begin(), v.bookings.end(),
                                 [&](const JudgedBooking& b) { return b.booking.entry == entry && entry != 0; });
    if (jb == v.bookings.end()) {
      out.push_back(fmt::format(fmt::runtime(cp1252("linha {}: nenhum lançamento da rodada interrompida está nessa "
                                                    "entrada do diário")),
                                entry));
      continue;
    }
    if (jb->asks || !jb->stock_holds || *jb->stock_holds == booked) continue;
    out.push_back(fmt::format(fmt::runtime(cp1252("linha {}: a nota do estoque do produto {} diz que o movimento {} "
                                                  "no estoque: a palavra \"{}\" recusada")),
                              entry, jb->booking.product, *jb->stock_holds ? cp1252("está") : cp1252("não está"),
                              booked ? "lançada" : cp1252("não lançada")));
  }
  return out;
}

bool read_last_return(const JournalKind& kind, const platform::Paths& paths, std::optional<std::string>* out,
                      std::string* why) {
  out->reset();
  if (!is_transfers(kind)) return true;
  const auto file = paths.host(places::kTransfersReturn);
  if (!file) return true;
  return platform::read_file_if_present(*file, out, why);
}

Status highest_number_used(RunFiles files, const LockWait& wait, std::string_view series, const Decimal& floor,
                           std::string& out) {
  out.clear();
  Decimal top = floor;
  const auto take = [&](std::string_view number) {
    if (const Decimal n = read_zoned(number, 0, false); top < n) {
      top = n;
      out = std::string(number);
    }
  };
  std::string header = files.notafis->image();
  write_zoned(nfs::kNfsNumero.in(header), floor + Decimal::of(1), 0, false);
  Status st = (*files.notafis)->start(header, nfs::kAlternateKeyNumero, nfs::kNfsNumero.len);
  while (st.ok()) {
    st = wait([&] { return (*files.notafis)->read_next(header); });
    (*files.notafis)->release();
    if (st.ok() && nfs::kNfsSerie.in(view(header)) == series) take(nfs::kNfsNumero.in(view(header)));
  }
  if (!st.ok() && st != records::kNotFound && st != records::kEnd) return st;
  std::string item = files.items.image();
  nfi::kNfiTipo.put(item, "201");
  write_zoned(nfi::kNfiNumero.in(item), floor + Decimal::of(1), 0, false);
  st = files.items->start(item, 0, nfi::kNfiTipo.len + nfi::kNfiNumero.len);
  while (st.ok()) {
    st = wait([&] { return files.items->read_next(item); });
    files.items->release();
    if (!st.ok() || nfi::kNfiTipo.in(view(item)) != "201") break;
    if (nfi::kNfiSerie.in(view(item)) == series) take(nfi::kNfiNumero.in(view(item)));
  }
  if (!st.ok() && st != records::kNotFound && st != records::kEnd) return st;
  return records::kOk;
}

}  // namespace qir::transfers
