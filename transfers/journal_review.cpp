#include "transfers/journal_review.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <system_error>

#include "common/root_lock.h"
#include "common/text.h"
#include "layouts/movitem.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "platform/durable_file.h"
#include "platform/forms/front_end.h"
#include "platform/locked_file.h"
#include "transfers/item_booking.h"
#include "transfers/stock_note.h"
#include "transfers/store_file.h"

namespace qir::transfers {
namespace {

namespace fs = std::filesystem;

bool is_transfers(const JournalKind& kind) { return &kind == &kTransfersJournal; }

const layouts::Layout& items_layout(const JournalKind& kind) {
  return is_transfers(kind) ? layouts::notaite::layout() : layouts::movitem::layout();
}

std::string_view trimmed(std::string_view text) { return forms::trim_right(text); }

// The last part of a Windows path.
std::string_view last_name(std::string_view windows_path) {
  return windows_path.substr(windows_path.rfind('\\') + 1);
}

// "20261217-114500", local time.
std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d-%H%M%S", &local);
  return out;
}

// What the booking is, in a person's words.
std::string booking_words(const JournalKind& kind, const Booking& b) {
  const std::string quantity = b.quantity.str();
  if (is_transfers(kind)) {
    const std::string_view body = b.return_body;
    return fmt::format("line {}, product {}, quantity {}, invoice {} series {} item {}", kRbId.in(body), b.product,
                       quantity, kRbNumnf.in(body), trimmed(kRbSerie.in(body)), kRbItem.in(body));
  }
  namespace mvi = layouts::movitem;
  const std::string_view key = b.item_key;
  return fmt::format("entry of document {} item {} (type {}), product {}, quantity {}", mvi::kMviDocumento.in(key),
                     mvi::kMviItem.in(key), mvi::kMviTipo.in(key), b.product, quantity);
}

// The files a review reads, open for input (each may be missing).
struct ProofFiles {
  ProofFiles(const platform::Paths& paths, const JournalKind& kind)
      : produto(paths, layouts::produto::layout()), items(paths, items_layout(kind)) {
    produto_open = produto.open(records::OpenMode::kInput).ok();
    items_open = items.open(records::OpenMode::kInput).ok();
  }
  ~ProofFiles() {
    produto.close();
    items.close();
  }
  StoreFile produto, items;
  bool produto_open, items_open;
};

// What the product file proves of the booking's stock move.
std::string stock_proof(const RunJournal& journal, const Booking& b, ProofFiles& f) {
  if (!f.produto_open) return "PRODUTO not read";
  std::string product = f.produto.image();
  layouts::produto::kProCodigo.put(product, b.product);
  const records::Status read = f.produto->read(product);
  if (read == records::kNotFound) return "the product is not on file";
  if (!read.ok()) return fmt::format("the product not read (status {})", read.str());
  const std::string stock = stock_of(product).str();
  if (b.seq == 0 || journal.run().empty()) {
    const std::string after = b.stock_after ? b.stock_after->str() : "?";
    return fmt::format("no stock note (a run of the build before): the stock is {}, its move left {}", stock, after);
  }
  std::string note;
  const records::Status noted = f.produto->read_note(stock_note_name(journal.kind(), b.product), note);
  if (!noted.ok() && noted != records::kNotFound)
    return fmt::format("the stock note not read (status {})", noted.str());
  return note_holds(note, journal.run(), b.seq)
             ? fmt::format("the stock note on file: the stock ({}) holds its move", stock)
             : fmt::format("the stock note on file: the stock ({}) does not hold its move", stock);
}

// What the items file proves of the booking's item.
std::string item_proof(const JournalKind& kind, const Booking& b, ProofFiles& f) {
  if (!f.items_open) return fmt::format("{} not read", f.items.name());
  std::string item = f.items.image();
  f.items.layout().prime_key().put(item, b.item_key);
  const records::Status read = f.items->read(item);
  if (read == records::kNotFound) return "its item is not on file";
  if (!read.ok()) return fmt::format("its item not read (status {})", read.str());
  const bool ours = read_zoned(kind.item_product.in(std::string_view(item)), 0, false) ==
                        read_zoned(b.product, 0, false) &&
                    kind.item_quantity.get(std::string_view(item)) == abs(b.quantity);
  return ours ? "its item is on file" : "an item of its key is on file with another product or quantity";
}

// The damaged entry's bytes for a console: control bytes shown as "?".
std::string shown(std::string_view bytes) {
  std::string out = utf8(bytes.substr(0, 60));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return bytes.size() > 60 ? out + "..." : out;
}

}  // namespace

const JournalKind* journal_kind_of(const fs::path& file) {
  std::string name = file.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const JournalKind* kind : {&kTransfersJournal, &kEntriesJournal})
    if (name == last_name(kind->path)) return kind;
  return nullptr;
}

JournalReview::JournalReview(const JournalKind& kind, fs::path file)
    : kind_(kind), file_(std::move(file)), copy_(file_.string() + ".conferir") {}

JournalReview::~JournalReview() {
  journal_.reset();
  std::error_code ignored;
  fs::remove(copy_, ignored);
}

bool JournalReview::read(std::string* why) {
  damaged_.clear();
  if (!platform::read_whole_file(file_, &content_, why)) return false;
  // The run's own reader first, on a copy (the settle by hand writes the copy anew).
  journal_.emplace(kind_, copy_);
  if (!platform::replace_file(copy_, content_, why)) return false;
  std::string refused;
  const bool loaded = journal_->load(&refused);
  if (loaded && journal_->torn_bytes() == 0) return true;
  // Entry by entry: an entry that fails on its own, with whole entries after it, is
  // damage; the bad entries at the end are the torn tail.
  const std::size_t head_end = content_.find('\n');
  if (head_end == std::string::npos) {
    *why = refused;
    return loaded;
  }
  const std::string head = content_.substr(0, head_end + 1);
  std::string whole = head;
  std::vector<DamagedEntry> bad;
  std::size_t number = 1;
  for (std::size_t at = head.size(); at < content_.size(); ++number) {
    std::size_t end = content_.find('\n', at);
    end = end == std::string::npos ? content_.size() : end + 1;
    const std::string entry = content_.substr(at, end - at);
    RunJournal alone(kind_, copy_);
    std::string ignored;
    if (!platform::replace_file(copy_, head + entry, why)) return false;
    if (alone.load(&ignored) && alone.torn_bytes() == 0) {
      for (DamagedEntry& d : bad) damaged_.push_back(std::move(d));
      bad.clear();
      whole += entry;
    } else {
      bad.push_back({number, at, entry.ends_with('\n') ? entry.substr(0, entry.size() - 1) : entry});
    }
    at = end;
  }
  // No damage found entry by entry: the reader's own answer stands (a torn tail, or a
  // journal that it refuses for a reason of its own).
  if (damaged_.empty()) {
    *why = refused;
    if (!platform::replace_file(copy_, content_, why)) return false;
    return journal_->load(why);
  }
  if (!platform::replace_file(copy_, whole, why)) return false;
  return journal_->load(why);
}

bool JournalReview::needs_settling() const {
  return !damaged_.empty() || !journal_->bookings().empty() || !journal_->headers().empty();
}

std::vector<std::string> JournalReview::lines(const platform::Paths& paths) const {
  const RunJournal& j = *journal_;
  std::vector<std::string> out;
  out.push_back(fmt::format("{}: {} journal", file_.string(), kind_.job));
  if (!j.run().empty()) out.push_back(fmt::format("last run: {}", j.run()));
  if (!j.bookings().empty() || !j.headers().empty())
    out.push_back(fmt::format("a cut run left {} booking(s) and {} invoice header(s) being written", j.bookings().size(),
                              j.headers().size()));
  else
    out.push_back("no cut run: no booking waits to be settled");
  ProofFiles files(paths, kind_);
  for (const Booking& b : j.bookings()) {
    out.push_back(fmt::format("  booking {:03}: {}", b.seq, utf8(booking_words(kind_, b))));
    out.push_back(fmt::format("    on file: {}; {}", stock_proof(j, b, files), item_proof(kind_, b, files)));
  }
  for (const OpenedHeader& h : j.headers())
    out.push_back(fmt::format("  invoice header being written: {} (counter before it {})", utf8(trimmed(h.key)),
                              h.number_before));
  if (j.booked_count() > 0)
    out.push_back(fmt::format("{} booked transfer(s) whose return line the site may not have taken", j.booked_count()));
  for (const DamagedEntry& d : damaged_)
    out.push_back(fmt::format("  damaged: entry {} at byte {}, {} byte(s): {}", d.number, d.byte, d.bytes.size(),
                              shown(d.bytes)));
  if (j.torn_bytes() > 0)
    out.push_back(fmt::format("a cut last entry of {} byte(s), dropped as a run drops it", j.torn_bytes()));
  out.push_back(needs_settling() ? "this journal stops or settles the next run of its job"
                                 : "nothing here stops a run");
  return out;
}

bool JournalReview::settle_by_hand(std::string* done, std::string* why) {
  if (!needs_settling()) {
    *done = fmt::format("{}: nothing to settle (no cut run, no damage): left as it is", file_.string());
    return true;
  }
  // The journal as it stands, kept aside before anything else changes.
  const fs::path aside = file_.string() + "." + stamp() + ".antes";
  if (!platform::replace_file(aside, content_, why)) return false;
  // The copy (the whole entries) made the journal of a run that ended with the cut
  // run's bookings booked.
  std::vector<Booking> kept = journal_->bookings();
  const std::size_t headers = journal_->headers().size();
  std::vector<std::string> ids;
  if (!journal_->begin(why)) return false;
  for (Booking& b : kept) {
    ids.push_back(is_transfers(kind_) ? std::string(kRbId.in(std::string_view(b.return_body)))
                                      : std::string(trimmed(b.item_key)));
    if (!journal_->add_booking(std::move(b), why)) return false;
    journal_->last_booking().booked = true;
  }
  if (!journal_->finish(true, {}, why)) return false;
  std::string settled;
  if (!platform::read_whole_file(copy_, &settled, why) || !platform::replace_file(file_, settled, why)) return false;
  const std::string kept_how = is_transfers(kind_) ? "kept as booked: the site's resend gets its return line"
                                                   : "left to their items: an entry whose item is on file is "
                                                     "acknowledged again, one without it is booked when sent again";
  *done = fmt::format("{}: cut run settled by hand: {} booking(s) ({}) {}; {} invoice header(s) and {} damaged "
                      "entr(y/ies) left out; nothing in the store files changed; the journal before kept as {}",
                      file_.string(), ids.size(), fmt::join(ids, " "), kept_how, headers, damaged_.size(),
                      aside.string());
  return true;
}

bool settle_journal_by_hand(const JournalKind& kind, const fs::path& file, int wait_seconds,
                            const platform::Paths& paths, std::vector<std::string>* review, std::string* done,
                            std::string* why) {
  platform::LockedFile lock;
  const fs::path lock_file = file.parent_path() / std::string(last_name(kind.lock));
  switch (lock.write(lock_file, fmt::format("{}\n", ::getpid()), wait_seconds, why)) {
    case platform::LockedFile::Written::kDone: break;
    case platform::LockedFile::Written::kBusy:
      *why = fmt::format("a run of the job still holds {} after {} s: nothing done", lock_file.string(), wait_seconds);
      return false;
    case platform::LockedFile::Written::kFailed:
      *why = fmt::format("the run lock {} could not be made ({}): nothing done", lock_file.string(), *why);
      return false;
  }
  // For the journal of the root's own temporary folder, the root's lock behind the run
  // lock too: a run whose lock file was removed holds it still. (A journal elsewhere, a
  // copy, has no run of its own.)
  platform::ByteLock root_lock;
  std::string reason;
  std::error_code ec;
  const auto run_lock = paths.host(kind.lock);
  const bool roots_own = run_lock && fs::equivalent(run_lock->parent_path(), lock_file.parent_path(), ec);
  switch (roots_own ? take_root_lock(paths, kind.lock, std::chrono::seconds(wait_seconds), root_lock, &reason)
                    : platform::ByteLock::Taken::kDone) {
    case platform::ByteLock::Taken::kDone: break;
    case platform::ByteLock::Taken::kBusy:
      *why = fmt::format("a run of the job still holds {} after {} s: nothing done", reason, wait_seconds);
      return false;
    case platform::ByteLock::Taken::kFailed:
      *why = fmt::format("the run lock {} could not be made: nothing done", reason);
      return false;
  }
  JournalReview r(kind, file);
  if (!r.read(why)) return false;
  *review = r.lines(paths);
  return r.settle_by_hand(done, why);
}

}  // namespace qir::transfers
