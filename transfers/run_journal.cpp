#include "transfers/run_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "common/journal_entries.h"
#include "common/places.h"
#include "common/text.h"
#include "layouts/movitem.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "platform/durable_file.h"

namespace qir::transfers {
namespace {

constexpr std::string_view kHeadPrefix = "QIR RUN JOURNAL 1 ";
constexpr std::size_t kRunWidth = 16;
// A journal holds the booked lines that wait for a post-back and a cut run's bookings
// (at most 999 lines, about 420 KiB): one past this is damaged, and not read.
constexpr std::size_t kMostBytes = std::size_t{16} << 20;
constexpr char kRun = 'R', kBooking = 'P', kHeader = 'H', kVoid = 'V', kBooked = 'B', kIssueOwed = 'I',
               kNoticeOwed = 'N', kDone = 'D', kEnd = 'E', kSent = 'S';

// The width of an entry's bytes after its kind, by kind; EntryFraming::kNoKind for a
// byte that is no kind of this journal.
std::size_t width_of(char kind) {
  switch (kind) {
    case kRun:
    case kEnd: return kRunWidth;
    case kSent: return kRbId.len;
    case kBooking: return kBookingWidth;
    case kHeader: return kHeaderKeyWidth + kNumberWidth;
    case kVoid: return kHeaderKeyWidth;
    case kBooked: return kReturnBodyWidth;
    case kIssueOwed:
    case kNoticeOwed:
    case kDone: return kInvoiceWidth;
    default: return EntryFraming::kNoKind;
  }
}
const EntryFraming kFraming{width_of, false};

// ---- The journals of the build before: entries of fixed width after their kind, no
// check, no line end; a stock move kept as the stock before and after it.
constexpr std::string_view kTransfersHead3 = "QIR TRANSFER JOURNAL 3\n", kTransfersHead4 = "QIR TRANSFER JOURNAL 4\n";
constexpr std::string_view kEntriesHead1 = "QIR ENTRY JOURNAL 1\n";
constexpr std::size_t kStockWidth = layouts::produto::kProEstoque.len;
constexpr std::size_t kProductWidth = layouts::produto::kProCodigo.len;
constexpr std::size_t kOldPendingWidth =
    kReturnBodyWidth + kBkItemKey.len + kProductWidth + 2 * kStockWidth + layouts::histmov::kLength;
constexpr std::size_t kOldEntryKeyWidth = layouts::movitem::kMviChave.len;  // the goods-movement item's key
constexpr std::size_t kOldIntentWidth = kOldEntryKeyWidth + kProductWidth + 2 * kStockWidth + layouts::histmov::kLength;
constexpr char kOldIntent = 'I', kOldSettled = 'C';

std::size_t old_width(bool entries, char kind) {
  if (entries) return kind == kOldIntent ? kOldIntentWidth : kind == kOldSettled ? 0 : std::string_view::npos;
  switch (kind) {
    case kBooked: return kReturnBodyWidth;
    case kBooking: return kOldPendingWidth;
    case kHeader: return kHeaderKeyWidth + kNumberWidth;
    case kVoid: return kHeaderKeyWidth;
    case kIssueOwed:
    case kDone: return kInvoiceWidth;
    default: return std::string_view::npos;
  }
}

// A booking of the build before: its fields one after the other, the move as the stock
// before and after it.
Booking old_booking(std::string_view bytes, std::size_t return_width, std::size_t key_width) {
  Booking b;
  b.return_body = padded(bytes.substr(0, return_width), kReturnBodyWidth);
  bytes.remove_prefix(return_width);
  b.item_key = padded(bytes.substr(0, key_width), kBkItemKey.len);
  bytes.remove_prefix(key_width);
  b.product = std::string(bytes.substr(0, kProductWidth));
  bytes.remove_prefix(kProductWidth);
  b.stock_after = read_zoned(bytes.substr(kStockWidth, kStockWidth), 4);
  b.quantity = *b.stock_after - read_zoned(bytes.substr(0, kStockWidth), 4);
  b.history = std::string(bytes.substr(2 * kStockWidth));
  return b;
}

std::string booking_bytes(const Booking& b) {
  std::string out(kBookingWidth, ' ');
  kBkSeq.put(out, fmt::format("{:03}", b.seq));
  kBkReturn.put(out, b.return_body);
  kBkItemKey.put(out, b.item_key);
  kBkProduct.put(out, b.product);
  kBkQuantity.put(out, b.quantity);
  kBkHistory.put(out, b.history);
  return out;
}

Booking booking_of(std::string_view bytes) {
  Booking b;
  b.seq = static_cast<int>(read_zoned(kBkSeq.in(bytes), 0, false).unscaled);
  b.return_body = std::string(kBkReturn.in(bytes));
  b.item_key = std::string(kBkItemKey.in(bytes));
  b.product = std::string(kBkProduct.in(bytes));
  b.quantity = kBkQuantity.get(bytes);
  b.history = std::string(kBkHistory.in(bytes));
  return b;
}

std::string random_run() {
  std::random_device device;
  const std::uint64_t n = (std::uint64_t{device()} << 32) ^ device();
  return fmt::format("{:016X}", n);
}

}  // namespace

const JournalKind kTransfersJournal{"TRANSFER", places::kTransferJournal, places::kTransfersRunLock, true,
                                    layouts::notaite::kNfiProduto, layouts::notaite::kNfiQtd};
const JournalKind kEntriesJournal{"ENTRADA", places::kEntriesJournal, places::kEntriesRunLock, false,
                                  layouts::movitem::kMviProduto, layouts::movitem::kMviQtd};

std::optional<Booking> booking_as_read(std::string_view bad_bytes) {
  if (bad_bytes.size() < 1 + kBookingWidth || bad_bytes[0] != kBooking) return std::nullopt;
  return booking_of(bad_bytes.substr(1, kBookingWidth));
}

std::string journal_entry(char kind, std::string_view bytes) {
  std::string body(1, kind);
  body += bytes;
  return framed_entry(kFraming, body);
}

bool RunJournal::load(std::string* why) {
  run_.clear();
  bookings_.clear();
  headers_.clear();
  booked_.clear();
  booked_next_ = 0;
  issue_owed_.clear();
  notice_owed_.clear();
  torn_ = 0;
  torn_bookings_.clear();
  bad_.clear();
  runs_.clear();
  damaged_ = false;
  parsed_ = false;
  read_whole_ = false;
  std::string content;
  switch (platform::read_journal(file_, kMostBytes, &content, why)) {
    case platform::JournalFile::Read::kDone: break;
    case platform::JournalFile::Read::kPastBound:
      *why = cp1252(fmt::format("maior que {} MiB", kMostBytes >> 20));
      damaged_ = true;
      return false;
    case platform::JournalFile::Read::kFailed: return false;
  }
  read_bytes_ = file_bytes_ = content.size();
  parsed_ = true;
  if (content.empty()) return true;
  const std::string head = fmt::format("{}{}\n", kHeadPrefix, kind_.job);
  if (content.starts_with(head)) return read_whole_ = load_current(content, head.size(), why);
  // A head that came back as zeros (its sector zeroed): written whole and synced, it was
  // damaged, not torn; the entries after it are read as a journal of this job.
  if (content.size() > head.size() && content.find_first_not_of('\0') >= head.size()) {
    load_current(content, head.size(), why, true);
    *why = cp1252("cabeçalho do diário zerado");
    damaged_ = true;
    return false;
  }
  parsed_ = false;
  // Another job's journal, no journal, or one of the build before that holds what is no
  // entry: a person looks at it.
  damaged_ = true;
  if (content.starts_with(kHeadPrefix)) {
    *why = cp1252("diário de outra rotina");
    return false;
  }
  damaged_ = !load_before(content, why);
  parsed_ = !damaged_;
  return !damaged_;
}

bool RunJournal::load_current(std::string_view content, std::size_t from, std::string* why, bool no_tear) {
  const JournalEntries entries = read_entries(kFraming, content, from);
  torn_ = no_tear ? 0 : entries.torn_bytes;
  take_entries(entries.all, no_tear);
  if (no_tear) return !damaged_;
  // A booked line's entry comes after its run's bookings, which were synced before any
  // change of theirs: in a tail torn before the run's bookings it was synced too, and
  // the bytes before it were damaged, not torn. The tail is then read as damage: its
  // whole entries count.
  const bool run_open = !bookings_.empty() || !headers_.empty();
  for (const std::string_view entry : entries.torn_whole) {
    if (entry[0] != kBooked || run_open) continue;
    const std::size_t at = content.size() - torn_;
    torn_ = 0;
    take_entries(entries.all, true);
    *why = fmt::format(fmt::runtime(cp1252("bytes ilegíveis desde o byte {} do arquivo seguidos da linha lançada {}")),
                       at, kRbId.in(entry.substr(1)));
    return false;
  }
  if (!damaged_) return true;
  const BadEntry& d = *std::find_if(bad_.begin(), bad_.end(), [](const BadEntry& b) { return !b.torn; });
  *why = fmt::format(fmt::runtime(cp1252("entrada {} (byte {} do arquivo) danificada")), d.number, d.byte);
  return false;
}

// Reads `all` (every entry of the file, in order) into what the journal holds; with
// `no_tear`, the torn tail's entries count as the others (its bad ones as damage).
void RunJournal::take_entries(const std::vector<ReadEntry>& all, bool no_tear) {
  run_.clear();
  bookings_.clear();
  headers_.clear();
  booked_.clear();
  booked_next_ = 0;
  issue_owed_.clear();
  notice_owed_.clear();
  torn_bookings_.clear();
  bad_.clear();
  runs_.clear();
  marked_invoices_.clear();
  damaged_ = false;
  // The entries of a run's end (B, I), held until its E, and whether a bad entry came
  // after them; the bookings of the run still open.
  std::vector<std::string_view> end_booked, end_owed;
  bool bad_after_end = false;
  std::vector<Booking> open_bookings;
  // A run's part of the file: from its R, or from the first booking or bad entry after
  // an E when its R is not whole.
  const auto part = [&]() -> RunPart& {
    if (runs_.empty() || runs_.back().ended) runs_.emplace_back();
    return runs_.back();
  };
  const auto end_run = [&] {
    for (const std::string_view b : end_booked) book(std::string(b));
    for (const std::string_view invoice : end_owed) owe(kIssueOwed, invoice);
    end_booked.clear();
    end_owed.clear();
    bad_after_end = false;
    open_bookings.clear();
    headers_.clear();
    if (!runs_.empty()) runs_.back().ended = true;
  };
  for (const ReadEntry& e : all) {
    if (e.torn && !no_tear) {
      // The torn tail: what it holds stood for no change unless the store files show
      // otherwise (the run compares them, stock_run.h).
      if (e.whole && e.bytes[0] == kRun) runs_.emplace_back().id = std::string(e.bytes.substr(1));
      RunPart& p = part();
      p.torn = true;
      if (!e.whole) {
        bad_.push_back({e.number, e.at, std::string(e.bytes), true});
        p.bad.push_back(bad_.size() - 1);
      } else if (e.bytes[0] == kBooking) {
        Booking b = booking_of(e.bytes.substr(1));
        b.entry = e.number;
        p.torn_bookings.push_back(b);
        torn_bookings_.push_back({p.id.empty() ? run_ : p.id, b});
      } else if (e.bytes[0] == kHeader) {
        p.torn_headers.push_back({std::string(e.bytes.substr(1, kHeaderKeyWidth)),
                                  std::string(e.bytes.substr(1 + kHeaderKeyWidth)), e.number});
      }
      continue;
    }
    if (!e.whole) {
      bad_.push_back({e.number, e.at, std::string(e.bytes), false});
      part().bad.push_back(bad_.size() - 1);
      damaged_ = true;
      if (!end_booked.empty() || !end_owed.empty()) bad_after_end = true;
      continue;
    }
    const char kind = e.bytes[0];
    const std::string_view bytes = e.bytes.substr(1);
    // A run's end group (B, I) followed by what only comes after an E: its E was the
    // bad entry between them, and the run ended.
    if ((!end_booked.empty() || !end_owed.empty()) && kind != kBooked && kind != kIssueOwed && kind != kEnd)
      end_run();
    const bool run_open = !open_bookings.empty() || !headers_.empty();
    switch (kind) {
      case kRun:
        run_ = std::string(bytes);
        runs_.emplace_back().id = run_;
        break;
      case kBooking: {
        Booking b = booking_of(bytes);
        b.entry = e.number;
        part().bookings.push_back(b);
        open_bookings.push_back(std::move(b));
        break;
      }
      case kHeader: {
        const OpenedHeader h{std::string(bytes.substr(0, kHeaderKeyWidth)), std::string(bytes.substr(kHeaderKeyWidth)),
                             e.number};
        part().headers.push_back(h);
        headers_.push_back(h);
        break;
      }
      case kVoid:
        if (!headers_.empty() && headers_.back().key == bytes) headers_.pop_back();
        if (RunPart& p = part(); !p.headers.empty() && p.headers.back().key == bytes) p.headers.pop_back();
        break;
      case kBooked:
        if (run_open && !runs_.empty()) runs_.back().booked.emplace_back(bytes);
        if (run_open)
          end_booked.push_back(bytes);
        else
          book(std::string(bytes));
        break;
      case kIssueOwed:
        if (run_open && !runs_.empty()) runs_.back().owed.emplace_back(bytes);
        if (run_open)
          end_owed.push_back(bytes);
        else
          owe(kind, bytes);
        break;
      case kEnd:
        if (!runs_.empty() && runs_.back().id.empty()) runs_.back().id = std::string(bytes);
        end_run();
        break;
      case kSent: unbook(bytes); break;
      default:
        marked_invoices_.emplace(bytes);
        owe(kind, bytes);
        break;
    }
  }
  // A run's end group with a bad entry after it and nothing whole: its E was that entry.
  if (bad_after_end) end_run();
  bookings_ = std::move(open_bookings);
}

bool RunJournal::load_before(std::string_view content, std::string* why) {
  const bool entries = content.starts_with(kEntriesHead1);
  if (!entries && !content.starts_with(kTransfersHead3) && !content.starts_with(kTransfersHead4)) {
    *why = cp1252("não é um diário");
    return false;
  }
  if (entries != (&kind_ == &kEntriesJournal)) {
    *why = cp1252("diário de outra rotina");
    return false;
  }
  const std::size_t head = entries ? kEntriesHead1.size() : kTransfersHead4.size();
  std::string_view rest = content.substr(head);
  std::size_t number = 0;  // of the entry in hand, from 1
  for (std::size_t at = 0; at < rest.size();) {
    ++number;
    const char kind = rest[at];
    const std::size_t width = old_width(entries, kind);
    const bool known = width != std::string_view::npos;
    if (!known || at + 1 + width > rest.size() || rest.substr(at, 1 + width).find('\0') != std::string_view::npos) {
      const std::size_t end = known ? head + at + 1 + width : std::string_view::npos;
      if (torn_by_a_power_cut(content, head + at, std::min(known ? end : head + at + 1, content.size()), end)) {
        torn_ = rest.size() - at;
        break;
      }
      *why = cp1252(fmt::format("entrada desconhecida no diário (byte {})", at));
      return false;
    }
    const std::string_view bytes = rest.substr(at + 1, width);
    if (entries && kind == kOldSettled) bookings_.clear();
    if (entries && kind == kOldIntent) {
      bookings_.push_back(old_booking(bytes, 0, kOldEntryKeyWidth));
      bookings_.back().entry = number;
    }
    if (!entries) {
      if (kind == kBooked) book(std::string(bytes));
      if (kind == kBooking) {
        bookings_.push_back(old_booking(bytes, kReturnBodyWidth, kBkItemKey.len));
        bookings_.back().entry = number;
      }
      if (kind == kHeader)
        headers_.push_back({std::string(bytes.substr(0, kHeaderKeyWidth)), std::string(bytes.substr(kHeaderKeyWidth))});
      if (kind == kVoid && !headers_.empty() && headers_.back().key == bytes) headers_.pop_back();
      if (kind == kIssueOwed || kind == kDone) owe(kind, bytes);
    }
    at += 1 + width;
  }
  if (!bookings_.empty() || !headers_.empty()) {
    RunPart& part = runs_.emplace_back();
    part.bookings = bookings_;
    part.headers = headers_;
    part.of_build_before = true;
  }
  return true;
}

const std::string* RunJournal::booked(std::string_view id) const {
  const auto it = booked_.find(id);
  return it == booked_.end() ? nullptr : &it->second.body;
}

std::vector<std::string> RunJournal::booked_bodies() const {
  std::vector<std::string> out;
  for (const auto& [id, b] : booked_) out.push_back(b.body);
  return out;
}

void RunJournal::book(const std::string& return_body) {
  const auto [it, added] = booked_.try_emplace(std::string(kRbId.in(return_body)), Booked{booked_next_, return_body});
  if (added)
    ++booked_next_;
  else
    it->second.body = return_body;
}

void RunJournal::unbook(std::string_view id) {
  if (const auto it = booked_.find(id); it != booked_.end()) booked_.erase(it);
}

// The invoice `invoice` owes its issue (I), its notices (N), or nothing more (D).
void RunJournal::owe(char kind, std::string_view invoice) {
  std::erase(issue_owed_, invoice);
  std::erase(notice_owed_, invoice);
  if (kind == kIssueOwed) issue_owed_.emplace_back(invoice);
  if (kind == kNoticeOwed) notice_owed_.emplace_back(invoice);
}

std::string RunJournal::whole() const {
  std::string out = fmt::format("{}{}\n", kHeadPrefix, kind_.job);
  if (!run_.empty()) out += journal_entry(kRun, run_);
  std::vector<const Booked*> booked;
  for (const auto& [id, b] : booked_) booked.push_back(&b);
  std::sort(booked.begin(), booked.end(), [](const Booked* a, const Booked* b) { return a->order < b->order; });
  for (const Booked* b : booked) out += journal_entry(kBooked, b->body);
  for (const std::string& invoice : issue_owed_) out += journal_entry(kIssueOwed, invoice);
  for (const std::string& invoice : notice_owed_) out += journal_entry(kNoticeOwed, invoice);
  for (const OpenedHeader& h : headers_) out += journal_entry(kHeader, h.key + h.number_before);
  for (const Booking& b : bookings_) out += journal_entry(kBooking, booking_bytes(b));
  return out;
}

// The journal written whole (its old content stays when that fails), and opened again
// for the appends that follow.
bool RunJournal::write_whole(std::string* why) {
  appends_.close();
  unwritten_.clear();  // the state written whole holds it
  marked_ = false;
  const std::string content = whole();
  if (!platform::replace_file(file_, content, why)) return false;
  file_bytes_ = content.size();
  return appends_.open_unheld(file_, why);
}

void RunJournal::restore_owed(std::string_view invoice) { owe(kIssueOwed, invoice); }

bool RunJournal::write_settled(std::string* why) {
  bookings_.clear();
  headers_.clear();
  const bool written = write_whole(why);
  appends_.close();
  return written;
}

bool RunJournal::begin(std::string* why) {
  // A journal read whole, with nothing of a cut run in it and still small, takes the new
  // run as one more entry (made durable with the run's first sync); any other is
  // written anew, which also leaves out what a cut run left, a torn tail and the entries
  // of runs gone by.
  const bool append_run = read_whole_ && torn_ == 0 && bookings_.empty() && headers_.empty() &&
                          read_bytes_ < kRewriteAbove;
  bookings_.clear();
  headers_.clear();
  failed_ = false;
  changed_ = false;
  run_ = random_run();
  if (!append_run) return write_whole(why);
  return appends_.open_unheld(file_, why) && append(kRun, run_, why) && write_out(why);
}

// An entry waits in memory until write_out() hands it to the file with those before it.
bool RunJournal::append(char kind, std::string_view bytes, std::string* why) {
  if (failed_) {
    *why = cp1252("diário com falha anterior nesta rodada");
    return false;
  }
  unwritten_ += journal_entry(kind, bytes);
  return true;
}

bool RunJournal::write_out(std::string* why) {
  if (failed_) {
    *why = cp1252("diário com falha anterior nesta rodada");
    return false;
  }
  if (unwritten_.empty()) return true;
  // Entries not written whole would spoil every entry after them: none follows, and no
  // more of the run's changes is committed (the hook fails from now on).
  if (!appends_.write(unwritten_, why)) {
    failed_ = true;
    return false;
  }
  file_bytes_ += unwritten_.size();
  unwritten_.clear();
  return true;
}

bool RunJournal::add_booking(Booking b, std::string* why) {
  int seq = 1;
  for (const Booking& earlier : bookings_) seq = std::max(seq, earlier.seq + 1);
  b.seq = seq;
  b.booked = false;
  if (!append(kBooking, booking_bytes(b), why)) return false;
  bookings_.push_back(std::move(b));
  changed_ = true;
  return true;
}

bool RunJournal::add_header(const OpenedHeader& header, std::string* why) {
  if (!append(kHeader, header.key + header.number_before, why)) return false;
  headers_.push_back(header);
  changed_ = true;
  return true;
}

bool RunJournal::void_header(std::string* why) {
  const std::string key = headers_.back().key;
  headers_.pop_back();  // the journal written whole leaves it out, whatever the append does
  return append(kVoid, key, why);
}

bool RunJournal::sync() {
  std::string why;
  return sync(&why);
}

bool RunJournal::sync(std::string* why) {
  if (!write_out(why)) return false;
  if (!appends_.sync(why)) {
    failed_ = true;
    return false;
  }
  marked_ = false;
  return true;
}

bool RunJournal::end_run(std::string* why) { return !marked_ || sync(why); }

bool RunJournal::finish(bool committed, const std::vector<std::string>& invoices, std::string* why) {
  // A run that wrote nothing but its run leaves the journal as it stands.
  if (!changed_ && !failed_ && invoices.empty()) return true;
  if (!committed) return write_whole(why);
  const bool ends = !bookings_.empty() || !headers_.empty();
  for (const Booking& b : bookings_) {
    if (!b.booked || zero_digits(kRbId.in(b.return_body))) continue;
    book(b.return_body);
    append(kBooked, b.return_body, why);
  }
  std::erase_if(bookings_, [](const Booking& b) { return b.booked || b.withdrawn; });
  headers_.clear();
  for (const std::string& invoice : invoices) {
    owe(kIssueOwed, invoice);
    append(kIssueOwed, invoice, why);
  }
  // A line stopped halfway stays for the next run's settle: the journal written whole
  // holds it alone (an end entry would drop it). A journal grown large is written anew
  // here rather than at the next start: the rename's two syncs stand for the end
  // entry's one.
  if (!bookings_.empty() || file_bytes_ + unwritten_.size() >= kRewriteAbove) return write_whole(why);
  if (ends) append(kEnd, run_, why);
  return sync(why);
}

bool RunJournal::mark(char kind, std::string_view invoice, std::string* why) {
  if (!append(kind, invoice, why) || !write_out(why)) return false;
  owe(kind, invoice);
  marked_ = true;
  return true;
}

bool RunJournal::issued(std::string_view invoice, bool authorised, std::string* why) {
  return mark(authorised ? kDone : kNoticeOwed, invoice, why);
}

bool RunJournal::noticed(std::string_view invoice, std::string* why) { return mark(kDone, invoice, why); }

bool RunJournal::clear_booked(const std::vector<std::string>& sent, std::string* why) {
  bool any = false;
  for (const std::string& id : sent) {
    if (!booked_.count(id)) continue;
    if (!append(kSent, id, why)) return false;
    unbook(id);
    any = true;
  }
  if (!any) return true;
  marked_ = true;
  return write_out(why);
}

}  // namespace qir::transfers
