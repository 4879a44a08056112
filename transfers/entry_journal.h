// The goods entries' journal, C:\VornelInformatica\Temp\ENTRADA.JNL: the entry that a
// run is booking, so that the next run can finish it when the run dies halfway.
//
// An entry's changes reach three store files (PRODUTO, HISTMOV, MOVITEM), each
// committed in its own group: the item first, so that no stock is raised without its
// item. A run killed between the item's commit and the stock's would leave the item
// without its stock, and the next run would take the entry for booked. So before an
// entry changes anything, its intent goes into the journal: its item's key, its
// product, the product's stock before and after, its history record. The intent is made
// durable before any group of the run is committed (records::set_before_commit), and
// once the run's changes are made durable (its flush point before the acknowledgements)
// a mark says that every intent before it is settled: a mark never outlives, through a
// power cut, the changes of the intents it settles. At its start the next run settles what intents follow the last mark (see
// unfinished_booking.h): an item on file means booked, and the stock and history record
// are completed where they were lost; no item means not booked, and what of it reached
// the files is taken back.
//
// The file is a head line, then intents of fixed width after the letter "I" and marks
// "C"; an intent cut short by a crash is no intent (the changes it would name never
// reached a store file: they wait for the journal's sync). It is written whole and
// renamed at the start of a run, and appended to in between.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durable_file.h"

namespace qir::transfers {

// An entry being booked.
struct EntryIntent {
  std::string item_key;      // MVI-CHAVE of its item (14 characters)
  std::string product;       // PRO-CODIGO (6)
  std::string stock_before;  // PRO-ESTOQUE before the booking and after it (11 each)
  std::string stock_after;
  std::string history;       // its stock-history record, with sequence 000
};

class EntryJournal {
 public:
  explicit EntryJournal(std::filesystem::path file) : file_(std::move(file)) {}

  // Reads the journal: the intents after its last mark. A missing file holds none.
  // False, with the reason in `why`, when it cannot be read or is no journal.
  bool load(std::string* why);
  const std::vector<EntryIntent>& pending() const { return pending_; }

  // Starts a run: writes the journal whole without intents (those loaded must be
  // settled and committed first), then keeps it open for the run's intents and marks.
  bool begin(std::string* why);
  // Adds an intent; false, with the reason, when it could not be written (the caller
  // then changes nothing for that entry).
  bool add(const EntryIntent& intent, std::string* why);
  // Says that every intent so far is settled: to be called once the changes they name
  // are durable. After a failed append of either kind (which may have left part of its
  // bytes) nothing more is appended: the run's intents so far stay for the next run.
  bool mark_settled(std::string* why);
  // Makes what was added durable: the hook that runs before every commit. Once it has
  // failed it fails for the rest of the run, so that no later change is committed
  // without the intent that names it.
  bool sync();

 private:
  bool append(std::string_view bytes, std::string* why);

  std::filesystem::path file_;
  std::vector<EntryIntent> pending_;
  platform::AppendFile appends_;
  bool sync_failed_ = false;
  bool broken_ = false;
};

}  // namespace qir::transfers
