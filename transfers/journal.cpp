/*
 * Keeps the journal's state in memory and turns it to and from the file format: a head line, then
 * entries each made of a one-letter kind and a fixed-width body. load replays the entries in order
 * into the booked map, pending list, header stack and invoices left to issue. begin and settle
 * rewrite the whole file through replace_file and reopen appends_, so add_pending, add_header and
 * void_header must fall between them. Those three go through append, whose first failure latches
 * sync_failed_ for the rest of the run. issued writes and syncs its mark directly.
 */
#include "transfers/journal.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/produto.h"

namespace qir::transfers {
namespace {

constexpr std::string_view kHead = "QIR TRANSFER JOURNAL 4\n";
constexpr std::string_view kHeadBefore = "QIR TRANSFER JOURNAL 3\n";  // no header or issue entries
constexpr std::size_t kIdWidth = 10;
constexpr char kBooked = 'B', kPending = 'P', kHeader = 'H', kVoid = 'V', kToIssue = 'I', kIssued = 'D';
// An opened-header body is its 24-character key followed by the 9-character counter, 33 in all.
constexpr std::size_t kHeaderWidth = kHeaderKeyWidth + kNumberWidth;

constexpr std::size_t kProductWidth = layouts::produto::kProCodigo.len, kStockWidth = layouts::produto::kProEstoque.len;
constexpr std::size_t kPendingWidth =
    kReturnBodyWidth + kItemKeyWidth + kProductWidth + 2 * kStockWidth + layouts::histmov::kLength;

// The field order here must match pending_of. The state is not written, so every entry read back
// comes in as kUnknown.
std::string pending_bytes(const PendingEntry& e) {
  std::string out(1, kPending);
  for (const std::string* f : {&e.return_body, &e.item_key, &e.product, &e.stock_before, &e.stock_after, &e.history})
    out += *f;
  return out;
}

PendingEntry pending_of(std::string_view bytes) {
  PendingEntry e;
  std::size_t at = 0;
  for (auto [f, n] : {std::pair{&e.return_body, kReturnBodyWidth}, {&e.item_key, kItemKeyWidth},
                      {&e.product, kProductWidth}, {&e.stock_before, kStockWidth}, {&e.stock_after, kStockWidth},
                      {&e.history, layouts::histmov::kLength}}) {
    *f = std::string(bytes.substr(at, n));
    at += n;
  }
  return e;
}

}  // namespace

bool TransferJournal::load(std::string* why) {
  booked_.clear();
  booked_order_.clear();
  pending_.clear();
  std::string content;
  if (!platform::read_whole_file(file_, &content, why)) return false;
  // An empty file is a journal with no entries.
  if (content.empty()) return true;
  if (!content.starts_with(kHead) && !content.starts_with(kHeadBefore)) {
    *why = cp1252("não é um diário de transferências");
    return false;
  }
  // Both heads are 23 characters long, so kHead.size() skips either one.
  std::string_view rest = std::string_view(content).substr(kHead.size());
  while (!rest.empty()) {
    const char kind = rest[0];
    const std::size_t width = kind == kBooked                         ? kReturnBodyWidth
                              : kind == kPending                      ? kPendingWidth
                              : kind == kHeader                       ? kHeaderWidth
                              : kind == kVoid                         ? kHeaderKeyWidth
                              : kind == kToIssue || kind == kIssued ? kInvoiceWidth
                                                                      : 0;
    if (width == 0) {
      *why = cp1252("entrada desconhecida no diário");
      return false;
    }
    // A final entry shorter than its width ends the load with success, and that partial entry is
    // dropped.
    if (rest.size() < 1 + width) break;  // cut short by a crash: no entry
    const std::string_view bytes = rest.substr(1, width);
    if (kind == kBooked) book(std::string(bytes));
    if (kind == kPending) pending_.push_back(pending_of(bytes));
    if (kind == kHeader)
      headers_.push_back({std::string(bytes.substr(0, kHeaderKeyWidth)), std::string(bytes.substr(kHeaderKeyWidth))});
    // A void only removes the last header, and only when its key matches.
    if (kind == kVoid && !headers_.empty() && headers_.back().key == bytes) headers_.pop_back();
    if (kind == kToIssue) to_issue_.emplace_back(bytes);
    // std::erase removes every copy of that invoice.
    if (kind == kIssued) std::erase(to_issue_, bytes);
    rest.remove_prefix(1 + width);
  }
  return true;
}

const std::string* TransferJournal::booked(std::string_view id) const {
  auto it = booked_.find(id);
  return it == booked_.end() ? nullptr : &it->second;
}

void TransferJournal::book(const std::string& return_body) {
  // Booking an id again replaces its body but keeps its first place in booked_order_.
  const std::string id = return_body.substr(0, kIdWidth);
  if (!booked_.count(id)) booked_order_.push_back(id);
  booked_[id] = return_body;
}

void TransferJournal::drop_unknown() {
  std::erase_if(pending_, [](const PendingEntry& e) { return e.state == PendingEntry::State::kUnknown; });
  headers_.clear();
}

// The order is booked, to issue, headers, then pending, and load reads these back the same way.
std::string TransferJournal::whole() const {
  std::string out(kHead);
  for (const std::string& id : booked_order_) {
    out += kBooked;
    out += booked_.at(id);
  }
  for (const std::string& invoice : to_issue_) (out += kToIssue) += invoice;
  for (const OpenedHeader& h : headers_) ((out += kHeader) += h.key) += h.number_before;
  for (const PendingEntry& e : pending_) out += pending_bytes(e);
  return out;
}

bool TransferJournal::write_whole(std::string* why) {
  // The append handle is closed before the file is replaced. It stays closed until begin or settle
  // reopens it, and clear_booked does not reopen it.
  appends_.close();
  return platform::replace_file(file_, whole(), why);
}

bool TransferJournal::begin(std::string* why) { return write_whole(why) && appends_.open(file_, why); }

bool TransferJournal::add_pending(const PendingEntry& entry, std::string* why) {
  // The entry is appended first, so on failure the in-memory state is left unchanged.
  if (!append(pending_bytes(entry), why)) return false;
  pending_.push_back(entry);
  pending_.back().state = PendingEntry::State::kBooking;
  return true;
}

bool TransferJournal::append(std::string_view bytes, std::string* why) {
  if (sync_failed_) {
    *why = cp1252("diário com falha anterior nesta rodada");
    return false;
  }
  // An entry not written whole would spoil every entry after it: none follows, and no
  // more of the run's changes is committed (the hook fails from now on).
  if (appends_.append(bytes, why)) return true;
  sync_failed_ = true;
  return false;
}

bool TransferJournal::add_header(const OpenedHeader& header, std::string* why) {
  if (!append(std::string(1, kHeader) + header.key + header.number_before, why)) return false;
  headers_.push_back(header);
  return true;
}

bool TransferJournal::void_header(std::string* why) {
  // This requires at least one header. It is popped before the append, so a later whole() leaves
  // it out even when the append fails.
  const std::string key = headers_.back().key;
  headers_.pop_back();  // the journal written whole leaves it out, whatever the append does
  return append(std::string(1, kVoid) + key, why);
}

bool TransferJournal::issued(std::string_view invoice, std::string* why) {
  // This skips append's latch. to_issue_ changes only after both the append and the sync succeed.
  if (!appends_.append(std::string(1, kIssued) + std::string(invoice), why) || !appends_.sync(why)) return false;
  std::erase(to_issue_, invoice);
  return true;
}

bool TransferJournal::sync() {
  std::string why;
  // Once latched, no further sync is tried and every call returns false.
  if (!sync_failed_ && !appends_.sync(&why)) sync_failed_ = true;
  return !sync_failed_;
}

bool TransferJournal::settle(bool committed, const std::vector<std::string>& invoices, std::string* why) {
  if (committed) {
    for (const PendingEntry& e : pending_)
      if (e.state == PendingEntry::State::kBooked) book(e.return_body);
    // kBooking and kBooked entries go, and only kUnknown entries from an earlier run stay.
    std::erase_if(pending_, [](const PendingEntry& e) { return e.state != PendingEntry::State::kUnknown; });
    headers_.clear();
    // An invoice already left to issue is not added twice.
    for (const std::string& invoice : invoices)
      if (std::find(to_issue_.begin(), to_issue_.end(), invoice) == to_issue_.end()) to_issue_.push_back(invoice);
  }
  return write_whole(why) && appends_.open(file_, why);
}

bool TransferJournal::clear_booked(const std::vector<std::string>& sent, std::string* why) {
  // Ids with no booked entry are ignored, and the order list is then trimmed to the ids still in
  // the map.
  for (const std::string& id : sent) booked_.erase(id);
  std::erase_if(booked_order_, [this](const std::string& id) { return !booked_.count(id); });
  return write_whole(why);
}

}  // namespace qir::transfers
