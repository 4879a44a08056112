#include "transfers/journal.h"

#include "common/text.h"

namespace qir::transfers {
namespace {

constexpr std::string_view kHead = "QIR TRANSFER JOURNAL 2\n";
constexpr std::size_t kIdWidth = 10;
constexpr char kBooked = 'B', kPending = 'P';

std::string pending_bytes(const PendingEntry& e) {
  std::string out(1, kPending);
  out += e.return_body;
  out += e.item_key;
  return out;
}

}  // namespace

bool TransferJournal::load(std::string* why) {
  booked_.clear();
  booked_order_.clear();
  pending_.clear();
  std::string content;
  if (!platform::read_whole_file(file_, &content, why)) return false;
  if (content.empty()) return true;
  if (!content.starts_with(kHead)) {
    *why = cp1252("não é um diário de transferências");
    return false;
  }
  std::string_view rest = std::string_view(content).substr(kHead.size());
  while (!rest.empty()) {
    const char kind = rest[0];
    const std::size_t width = kind == kBooked    ? kReturnBodyWidth
                              : kind == kPending ? kReturnBodyWidth + kItemKeyWidth
                                                 : 0;
    if (width == 0) {
      *why = cp1252("entrada desconhecida no diário");
      return false;
    }
    if (rest.size() < 1 + width) break;  // cut short by a crash: no entry
    const std::string_view bytes = rest.substr(1, width);
    if (kind == kBooked) book(std::string(bytes));
    if (kind == kPending)
      pending_.push_back({std::string(bytes.substr(0, kReturnBodyWidth)),
                          std::string(bytes.substr(kReturnBodyWidth)), PendingEntry::State::kUnknown});
    rest.remove_prefix(1 + width);
  }
  return true;
}

const std::string* TransferJournal::booked(std::string_view id) const {
  auto it = booked_.find(id);
  return it == booked_.end() ? nullptr : &it->second;
}

void TransferJournal::book(const std::string& return_body) {
  const std::string id = return_body.substr(0, kIdWidth);
  if (!booked_.count(id)) booked_order_.push_back(id);
  booked_[id] = return_body;
}

void TransferJournal::drop_unknown() {
  std::erase_if(pending_, [](const PendingEntry& e) { return e.state == PendingEntry::State::kUnknown; });
}

std::string TransferJournal::whole() const {
  std::string out(kHead);
  for (const std::string& id : booked_order_) {
    out += kBooked;
    out += booked_.at(id);
  }
  for (const PendingEntry& e : pending_) out += pending_bytes(e);
  return out;
}

bool TransferJournal::write_whole(std::string* why) {
  appends_.close();
  return platform::replace_file(file_, whole(), why);
}

bool TransferJournal::begin(std::string* why) { return write_whole(why) && appends_.open(file_, why); }

bool TransferJournal::add_pending(const PendingEntry& entry, std::string* why) {
  if (!appends_.append(pending_bytes(entry), why)) return false;
  pending_.push_back(entry);
  pending_.back().state = PendingEntry::State::kBooking;
  return true;
}

bool TransferJournal::sync() {
  std::string why;
  return appends_.sync(&why);
}

bool TransferJournal::settle(bool committed, std::string* why) {
  if (committed) {
    for (const PendingEntry& e : pending_)
      if (e.state == PendingEntry::State::kBooked) book(e.return_body);
    std::erase_if(pending_, [](const PendingEntry& e) { return e.state != PendingEntry::State::kUnknown; });
  }
  return write_whole(why);
}

bool TransferJournal::clear_booked(const std::vector<std::string>& sent, std::string* why) {
  for (const std::string& id : sent) booked_.erase(id);
  std::erase_if(booked_order_, [this](const std::string& id) { return !booked_.count(id); });
  return write_whole(why);
}

}  // namespace qir::transfers
