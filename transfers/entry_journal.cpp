/*
 * Reads and writes the goods-entry journal. load parses what follows the head into intents and
 * keeps only those after the last settled mark. begin rewrites the file as the head alone and
 * opens it for appends. add and mark_settled both append through append(), which refuses every
 * later append once one has failed. sync makes the appends durable and stays failed once it fails.
 * The order and widths of an intent's fields live in kWidths and field() together, so load slices
 * exactly what add wrote.
 */
#include "transfers/entry_journal.h"

#include "common/field.h"
#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/produto.h"

namespace qir::transfers {
namespace {

constexpr std::string_view kHead = "QIR ENTRY JOURNAL 1\n";
constexpr char kIntent = 'I', kSettled = 'C';
// Field widths come from the store layouts: the item key from MVI-CHAVE, product and both stocks
// from PRODUTO, and the history from the whole HISTMOV record length. Their order must match
// field().
constexpr std::size_t kProductWidth = layouts::produto::kProCodigo.len, kStockWidth = layouts::produto::kProEstoque.len;
constexpr std::size_t kWidths[] = {layouts::movitem::kMviChave.len, kProductWidth, kStockWidth, kStockWidth,
                                   layouts::histmov::kLength};

// Maps index k to the member of e in the order of kWidths; k must be below std::size(kWidths).
std::string* field(EntryIntent& e, std::size_t k) {
  std::string* fields[] = {&e.item_key, &e.product, &e.stock_before, &e.stock_after, &e.history};
  return fields[k];
}

// Width of one intent without its letter: the sum of the field widths, for example 14 + 6 + 11 +
// 11 + the HISTMOV record length.
std::size_t intent_width() {
  std::size_t n = 0;
  for (std::size_t w : kWidths) n += w;
  return n;
}

}  // namespace

bool EntryJournal::load(std::string* why) {
  pending_.clear();
  std::string content;
  // A failure that leaves no reason is taken as content not starting with kHead, and is reported
  // as not being an entry journal.
  if (!platform::read_after_head(file_, kHead, &content, why)) {
    if (why->empty()) *why = cp1252("não é um diário de entradas");
    return false;
  }
  std::string_view rest = content;
  while (!rest.empty()) {
    // A mark settles every intent before it, so the list starts over and only the intents after
    // the last mark remain pending.
    if (rest[0] == kSettled) {
      pending_.clear();
      rest.remove_prefix(1);
      continue;
    }
    if (rest[0] != kIntent) {
      *why = cp1252("registro desconhecido no diário");
      return false;
    }
    // A trailing intent shorter than the full width ends the load as a success; it is not added.
    if (rest.size() < 1 + intent_width()) break;  // cut short by a crash: no intent
    rest.remove_prefix(1);
    EntryIntent e;
    for (std::size_t k = 0; k < std::size(kWidths); ++k) {
      *field(e, k) = std::string(rest.substr(0, kWidths[k]));
      rest.remove_prefix(kWidths[k]);
    }
    pending_.push_back(std::move(e));
  }
  return true;
}

// Clears the intents loaded before, so they must be settled by then. The file is replaced whole
// with the head before it is reopened for appending.
bool EntryJournal::begin(std::string* why) {
  appends_.close();
  pending_.clear();
  sync_failed_ = false;
  broken_ = false;
  return platform::replace_file(file_, kHead, why) && appends_.open(file_, why);
}

// Once an append fails, every later add or mark fails with a reason and writes nothing, so no
// bytes follow a partial record.
bool EntryJournal::append(std::string_view bytes, std::string* why) {
  if (broken_) {
    *why = cp1252("diário interrompido por uma falha anterior");
    return false;
  }
  if (!appends_.append(bytes, why)) broken_ = true;
  return !broken_;
}

// The copy is needed because field() takes a non-const reference. Each field is padded to its
// width so that load can slice by fixed widths.
bool EntryJournal::add(const EntryIntent& intent, std::string* why) {
  std::string bytes(1, kIntent);
  EntryIntent e = intent;
  for (std::size_t k = 0; k < std::size(kWidths); ++k) bytes += padded(*field(e, k), kWidths[k]);
  return append(bytes, why);
}

bool EntryJournal::mark_settled(std::string* why) { return append(std::string(1, kSettled), why); }

bool EntryJournal::sync() {
  std::string why;
  // The failure's reason is dropped; after one failure sync is never retried and keeps returning
  // false.
  if (!sync_failed_ && !appends_.sync(&why)) sync_failed_ = true;
  return !sync_failed_;
}

}  // namespace qir::transfers
