/*
 * Builds a person's review of a run journal from the journal and the store files, and settles a
 * journal by hand under the job's locks. JournalReview::read loads the journal with RunJournal,
 * opens the store files for input through OpenFiles and keeps judge_journal's verdict. lines()
 * then turns the journal's damage and the verdict's bookings, headers and counter into words,
 * ending with whether anything stops a run. settle_journal_by_hand loads and judges the journal
 * again under the run lock, with the files open for update and the person's decisions, refuses on
 * any unanswered or contradicted line, keeps a copy aside, runs settle_run and rewrites the
 * journal. bounded_wait gives both paths the same retry on records another program holds.
 */
#include "transfers/journal_review.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "common/root_lock.h"
#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "platform/durable_file.h"
#include "platform/forms/front_end.h"
#include "platform/locked_file.h"
#include "transfers/store_file.h"

namespace qir::transfers {
namespace {

namespace fs = std::filesystem;
namespace nfs = layouts::notafis;
namespace par = layouts::paramet;

// Compares addresses, not contents: only the kTransfersJournal object itself counts, so a copy of
// it would be taken for the entries journal.
bool is_transfers(const JournalKind& kind) { return &kind == &kTransfersJournal; }

// Transfers keep their items in the notaite layout, entries in movitem; OpenFiles and so the
// verdict follow this choice.
const layouts::Layout& items_layout(const JournalKind& kind) {
  return is_transfers(kind) ? layouts::notaite::layout() : layouts::movitem::layout();
}

std::string_view trimmed(std::string_view text) { return forms::trim_right(text); }

// The last part of a Windows path.
std::string_view last_name(std::string_view windows_path) {
  // When there is no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole text comes
  // back; for "A\B.JNL" the result is "B.JNL".
  return windows_path.substr(windows_path.rfind('\\') + 1);
}

// "20261217-114500", local time.
std::string stamp() {
  // localtime_r fills the caller's own tm; the 15 characters of the format fit well within the
  // 32-byte buffer.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d-%H%M%S", &local);
  return out;
}

// Bytes of a journal for a person: UTF-8, a byte that no character shows as "?".
std::string shown(std::string_view bytes) {
  // Control bytes and DEL become '?' before utf8() sees them, so a damaged entry cannot put raw
  // control codes on a person's screen; bytes from 0x80 up are left to utf8().
  std::string out(bytes);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return utf8(out);
}

// What the booking is, in a person's words.
std::string booking_words(const JournalKind& kind, const Booking& b) {
  // A transfer booking without a return body (blank after trimming) can only be named by product,
  // quantity and item key; otherwise the line, invoice, series and item are cut from the body by
  // the kRb fields.
  if (is_transfers(kind)) {
    const std::string_view body = b.return_body;
    if (trimmed(body).empty())
      return fmt::format("product {}, quantity {}, item {}", shown(b.product), b.quantity.str(),
                         shown(trimmed(b.item_key)));
    return fmt::format("line {}, product {}, quantity {}, invoice {} series {} item {}", shown(kRbId.in(body)),
                       shown(b.product), b.quantity.str(), shown(kRbNumnf.in(body)), shown(trimmed(kRbSerie.in(body))),
                       shown(kRbItem.in(body)));
  }
  namespace mvi = layouts::movitem;
  // Entry bookings carry no return body: the document, item and type are read out of the movitem
  // item key.
  const std::string_view key = b.item_key;
  return fmt::format("entry of document {} item {} (type {}), product {}, quantity {}", shown(mvi::kMviDocumento.in(key)),
                     shown(mvi::kMviItem.in(key)), shown(mvi::kMviTipo.in(key)), shown(b.product), b.quantity.str());
}

// What the files show of a booking.
std::string proof_words(const Verdict& v, const JudgedBooking& jb) {
  // Order matters: a person's word overrides everything, then an open question, then a missing
  // stock note, and only then the note itself.
  std::string stock;
  if (jb.decided)
    stock = *jb.decided ? "a person's word: its move is in the stock" : "a person's word: its move is not in the stock";
  else if (jb.asks)
    stock = fmt::format("no file tells whether the stock holds its move ({})", utf8(jb.asks_why));
  else if (!jb.stock_holds)
    stock = v.of_build_before ? "no stock note (a run of the build before)" : "its move is not proven";
  else
    stock = *jb.stock_holds ? "its stock note: the stock holds its move" : "its stock note: the stock does not hold its move";
  return fmt::format("{}; {}; {}", stock, jb.item_on_file ? "its item is on file" : "its item is not on file",
                     jb.booking.history.empty() ? "no history record of it known"
                     : jb.history_on_file        ? "its history record is on file"
                                                 : "its history record is not on file");
}

// What the settle does with it.
std::string fate_words(const JournalKind& kind, const JudgedBooking& jb) {
  if (jb.stands) return "kept: what of it is missing is made (the site's resend is acknowledged again)";
  return is_transfers(kind) ? "taken back: what of it is on file is undone, and the site's resend books the line again"
                            : "taken back: what of it is on file is undone, and the site's resend books the entry again";
}

// Gives the suffix that tells where a booking came from; a whole journal entry needs no suffix.
const char* source_words(const JudgedBooking& jb) {
  switch (jb.source) {
    case JudgedBooking::Source::kWhole: return "";
    case JudgedBooking::Source::kTorn: return ", in the torn tail, shown by the files";
    case JudgedBooking::Source::kFiles: return ", lost from the journal, shown by the files";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

// The store files of a verdict, opened in `mode`; the first that does not open is named.
struct OpenFiles {
  // All five files are built for either kind, but open() and run_files() use notafis and paramet
  // only for transfers.
  OpenFiles(const platform::Paths& paths, const JournalKind& kind)
      : produto(paths, layouts::produto::layout()),
        histmov(paths, layouts::histmov::layout()),
        items(paths, items_layout(kind)),
        notafis(paths, nfs::layout()),
        paramet(paths, par::layout()),
        transfers(is_transfers(kind)) {}
  // Closes all five, opened or not, so files opened before a failed open() are closed when
  // OpenFiles goes out of scope.
  ~OpenFiles() {
    for (StoreFile* f : {&produto, &histmov, &items, &notafis, &paramet}) f->close();
  }
  // Opens in a fixed order and stops at the first failure, naming that file; files opened earlier
  // stay open until the destructor.
  bool open(records::OpenMode mode, std::string* problem) {
    std::vector<StoreFile*> files = {&produto, &histmov, &items};
    if (transfers) files.insert(files.end(), {&notafis, &paramet});
    for (StoreFile* f : files) {
      if (const records::Status st = f->open(mode); !st.ok()) {
        *problem = fmt::format("{}.VNL not opened (status {}: {})", f->name(), st.str(), f->open_problem().text());
        return false;
      }
    }
    return true;
  }
  RunFiles run_files() {
    // The entries journal gets no invoice or parameter files: RunFiles is built without those
    // pointers.
    return transfers ? RunFiles{produto, histmov, items, &notafis, &paramet} : RunFiles{produto, histmov, items};
  }
  // Members are built in declaration order, so the StoreFiles exist before `transfers`; the
  // constructor therefore derives the items layout from `kind`, not from `transfers`.
  StoreFile produto, histmov, items, notafis, paramet;
  bool transfers;
};

// A read tried again while another program holds the record, for `seconds` at most;
// every wait is a flush point.
LockWait bounded_wait(int seconds) {
  // The deadline is set on each call, so every read gets its own full `seconds`; with 0 the first
  // status is returned after one try.
  return [seconds](const std::function<records::Status()>& read) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const records::Status st = read();
      // Past the deadline the last status is returned as it is, kLocked included, and the caller
      // decides; with 5 s and 20 ms sleeps that is about 250 tries at most.
      if (st != records::kLocked || std::chrono::steady_clock::now() >= until) return st;
      // Flushes before sleeping so pending writes are not held back while waiting on the other
      // program.
      records::flush_point();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
}

}  // namespace

// The name is upper-cased before comparing, so "transfer.jnl" matches as well; the first kind
// whose path ends in that name wins, and any other name gives null.
const JournalKind* journal_kind_of(const fs::path& file) {
  std::string name = file.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const JournalKind* kind : {&kTransfersJournal, &kEntriesJournal})
    if (name == last_name(kind->path)) return kind;
  return nullptr;
}

// journal_ is built from the member file_, not the moved-from parameter; this relies on file_
// being declared before journal_.
JournalReview::JournalReview(const JournalKind& kind, fs::path file)
    : kind_(kind), file_(std::move(file)), journal_(kind_, file_) {}

// A journal that is not whole but was parsed still goes on to be judged; only one that could not
// be parsed at all is refused.
bool JournalReview::read(const platform::Paths& paths, std::string* why) {
  whole_ = journal_.load(&refused_);
  if (!whole_ && !journal_.parsed()) {
    *why = refused_;
    return false;
  }
  OpenFiles files(paths, kind_);
  // Store files that do not open are not a failure of the review: the reason is kept, verdict_
  // stays empty and lines() says nothing was compared.
  if (!files.open(records::OpenMode::kInput, &files_problem_)) return true;
  std::optional<std::string> last_return;
  std::string read_why;
  if (!read_last_return(kind_, paths, &last_return, &read_why)) {
    files_problem_ = fmt::format("the return file not read ({})", read_why);
    return true;
  }
  // The review carries no decisions, so every line that no file tells stays a question in the
  // verdict.
  verdict_ = judge_journal(journal_, files.run_files(), bounded_wait(5), {}, last_return);
  return true;
}

// Expects read() to have returned true: with files_problem_ empty, verdict_ is dereferenced.
std::vector<std::string> JournalReview::lines() const {
  const RunJournal& j = journal_;
  std::vector<std::string> out;
  out.push_back(fmt::format("{}: {} journal{}", file_.string(), kind_.job,
                            whole_ ? "" : fmt::format(", not whole ({})", utf8(refused_))));
  for (const RunJournal::BadEntry& bad : j.bad_entries()) {
    out.push_back(fmt::format("  entry {} at byte {}: {}, {} byte(s)", bad.number, bad.byte,
                              bad.torn ? "bad, in the torn tail (a power cut's)" : "damaged", bad.bytes.size()));
    // A damaged entry is shown as a booking when its bytes still parse as one; otherwise only its
    // first line of bytes is shown, or all of them when there is no newline.
    if (const std::optional<Booking> b = booking_as_read(bad.bytes))
      out.push_back(fmt::format("    read as booking {} (nothing in it checked): {}", shown(fmt::format("{:03}", b->seq)),
                                booking_words(kind_, *b)));
    else
      out.push_back(fmt::format("    its bytes: {}", shown(bad.bytes.substr(0, bad.bytes.find('\n')))));
  }
  if (j.torn_bytes() > 0) out.push_back(fmt::format("a torn tail of {} byte(s) at the end", j.torn_bytes()));
  if (!files_problem_.empty()) {
    out.push_back(fmt::format("the store files were not read ({}): nothing compared with them", files_problem_));
    return out;
  }
  const Verdict& v = *verdict_;
  if (!v.failure.empty()) {
    out.push_back(fmt::format("the store files could not be compared: {}", utf8(v.failure)));
    return out;
  }
  if (!j.run().empty()) out.push_back(fmt::format("last run: {}", j.run()));
  if (v.cut) {
    out.push_back(fmt::format("a cut run{} left {} booking(s) and {} invoice header(s) (run {})",
                              v.of_build_before ? " of the build before" : "", v.bookings.size(), v.headers.size(),
                              v.run.empty() ? "not named by any file" : v.run));
    if (v.compared)
      out.push_back(fmt::format("  the journal is not whole: the store files were compared with it ({} booking(s) that "
                                "it lost or tore are shown by the files)",
                                v.lost));
    // Each booking gets three lines at least: what it is, what the files hold of it, and what the
    // settle does with it.
    for (const JudgedBooking& jb : v.bookings) {
      const Booking& b = jb.booking;
      out.push_back(fmt::format("  booking {:03}{}{}: {}", b.seq,
                                b.entry > 0 ? fmt::format(" (entry {})", b.entry) : std::string(), source_words(jb),
                                booking_words(kind_, b)));
      // A lost booking that a damaged entry still reads as.
      for (const RunJournal::BadEntry& bad : j.bad_entries())
        if (const std::optional<Booking> read = booking_as_read(bad.bytes);
            jb.source != JudgedBooking::Source::kWhole && read && read->item_key == b.item_key)
          out.push_back(fmt::format("    its damaged entry {} at byte {} reads: {}", bad.number, bad.byte,
                                    booking_words(kind_, *read)));
      out.push_back(fmt::format("    on file: {}", proof_words(v, jb)));
      out.push_back(fmt::format("    settled: {}", fate_words(kind_, jb)));
    }
    for (const OpenedHeader& h : v.headers)
      out.push_back(fmt::format("  invoice header {}{}", shown(trimmed(h.key)),
                                h.number_before.empty() ? std::string(" (shown by the files)")
                                                        : fmt::format(" (counter before it {})", h.number_before)));
    if (!v.counter.empty())
      out.push_back(fmt::format("  the invoice counter stands at {}; before the run's first invoice it stood at {}",
                                v.counter, v.counter_floor ? *v.counter_floor : "(not known: below its lowest invoice)"));
    if (!v.headers.empty())
      out.push_back("  settled: each header left without items erased; the counter kept at or above every invoice "
                    "number that a header or an item uses, and set back to where it stood before the run where "
                    "nothing past that is used");
  } else {
    out.push_back("no cut run: no booking waits to be settled");
  }
  // Listed whether or not a run was cut: these are what the files restore of runs that ended.
  for (const std::string& body : v.restored_booked)
    out.push_back(fmt::format("  a booked line whose entry the journal lost, its item on file: {} (kept as booked)",
                              shown(body)));
  for (const std::string& invoice : v.restored_owed)
    out.push_back(fmt::format("  an invoice whose owed issue the journal lost: {} (owes its issue again)", shown(invoice)));
  if (j.booked_count() > 0)
    out.push_back(fmt::format("{} booked transfer(s) whose return line the site may not have taken", j.booked_count()));
  // Three outcomes, checked in order: unanswered questions stop every run; else a settle, damage
  // or a torn tail is left to the next run; else nothing stops a run.
  const std::vector<std::size_t> questions = v.questions();
  if (!questions.empty()) {
    out.push_back("no file tells these lines: one word for each, with --settled-by-hand (--booked N: its move is in "
                  "the stock; --not-booked N: it is not):");
    // Lists only questions no person has yet answered, numbered by journal entry, the number the
    // --booked and --not-booked flags take.
    for (const JudgedBooking& jb : v.bookings)
      if (jb.asks && !jb.decided)
        out.push_back(fmt::format("  line {}: {}; {}", jb.booking.entry, booking_words(kind_, jb.booking),
                                  utf8(jb.asks_why)));
    out.push_back("this journal stops every run of its job until a person settles it");
  } else if (v.settles() || !whole_ || j.torn_bytes() > 0) {
    out.push_back("the files tell what became of every booking: the next run of the job settles this by itself "
                  "(or --settled-by-hand now)");
  } else {
    out.push_back("nothing here stops a run");
  }
  return out;
}

bool settle_journal_by_hand(const JournalKind& kind, const fs::path& file, int wait_seconds,
                            const platform::Paths& paths, const Decisions& decisions, std::vector<std::string>* review,
                            std::string* done, std::string* why) {
  // A file that is no journal of the job is refused before its run lock is taken: no
  // lock file is left beside it.
  {
    // Held in its own scope, so the first reader is gone before the lock file is written.
    RunJournal first(kind, file);
    std::string refused;
    if (!first.load(&refused) && !first.parsed()) {
      *why = fmt::format("not read ({}): nothing done", utf8(refused));
      return false;
    }
  }
  platform::LockedFile lock;
  // The lock file lies beside the journal, named by the last part of the job's lock path; it holds
  // this process's id.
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
  // A failed equivalence check sets ec and gives false, so that journal is treated as a copy and
  // no root lock is taken.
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
  std::string content, refused;
  // The raw bytes are read before parsing so the copy kept aside is the file exactly as found
  // under the lock.
  if (!platform::read_whole_file(file, &content, why)) return false;
  // Loaded again under the lock: a run may have changed the journal since the first check.
  RunJournal journal(kind, file);
  const bool whole = journal.load(&refused);
  if (!whole && !journal.parsed()) {
    *why = fmt::format("not read ({}): nothing done", utf8(refused));
    return false;
  }
  OpenFiles files(paths, kind);
  std::string problem;
  if (!files.open(records::OpenMode::kUpdate, &problem)) {
    *why = fmt::format("{}: nothing done", problem);
    return false;
  }
  const LockWait wait = bounded_wait(wait_seconds);
  std::optional<std::string> last_return;
  if (!read_last_return(kind, paths, &last_return, why)) {
    *why = fmt::format("the return file not read ({}): nothing done", *why);
    return false;
  }
  const Verdict v = judge_journal(journal, files.run_files(), wait, decisions, last_return);
  {
    // The review reads the journal and files again by itself; its lines reach the caller even when
    // the settle is refused below, and are left untouched if it cannot read.
    JournalReview shown_review(kind, file);
    std::string ignored;
    if (shown_review.read(paths, &ignored)) *review = shown_review.lines();
  }
  if (!v.failure.empty()) {
    *why = fmt::format("the store files could not be compared ({}): nothing done", utf8(v.failure));
    return false;
  }
  // Contradicted words and unanswered questions are gathered together so one refusal names every
  // line at fault.
  std::vector<std::string> against = refused_decisions(v, decisions);
  for (const std::size_t line : v.questions())
    against.push_back(fmt::format("line {}: no file tells it, and no word was given (--booked {} or --not-booked {})",
                                  line, line, line));
  if (!against.empty()) {
    for (std::string& a : against) a = utf8(a);
    *why = fmt::format("{}: nothing done", fmt::join(against, "; "));
    return false;
  }
  // A whole journal with no torn tail and nothing to settle is left alone: no copy aside, no
  // rewrite.
  if (whole && journal.torn_bytes() == 0 && !v.settles()) {
    *done = fmt::format("{}: nothing to settle (no cut run, no damage): left as it is", file.string());
    return true;
  }
  // The journal as it stands, kept aside before anything else changes.
  const fs::path aside = file.string() + "." + stamp() + ".antes";
  // The copy aside is written before any store file changes; if it cannot be written nothing has
  // been done.
  if (!platform::replace_file(aside, content, why)) return false;
  std::vector<std::string> said;
  Settled settled;
  if (v.cut) {
    settled = settle_run(kind, v, files.run_files(), wait, [&](std::string_view line) { said.push_back(utf8(line)); },
                         "vnl journal");
    // A settle that succeeded is only counted once its writes are flushed; otherwise the journal
    // is not rewritten and the settle can be run again.
    if (settled.ok && !records::flush_point().ok()) settled.ok = false;
    if (!settled.ok) {
      *why = fmt::format("the settle failed ({}): the journal stays as it was; settle again",
                         fmt::join(said, "; "));
      return false;
    }
  }
  // Restored entries go into the journal before it is rewritten, so the new journal keeps what the
  // files show of finished runs.
  for (const std::string& body : v.restored_booked) journal.restore_booked(body);
  for (const std::string& invoice : v.restored_owed) journal.restore_owed(invoice);
  // The settle count includes the bookings a person decided, taken from the verdict since
  // settle_run does not report them apart.
  if (!journal.write_settled(why)) return false;
  *done = fmt::format(
      "{}: settled by hand: {} booking(s) kept, {} taken back ({} by a person's word), {} stock(s) moved by the "
      "journal's quantity, {} left alone, {} history record(s) written or erased; {} booked line(s) and {} owed "
      "issue(s) restored from the files{}; the journal before kept as {}",
      file.string(), settled.stood, settled.taken_back,
      std::count_if(v.bookings.begin(), v.bookings.end(), [](const JudgedBooking& jb) { return jb.decided.has_value(); }),
      settled.moved, settled.unproven,
      settled.history, v.restored_booked.size(), v.restored_owed.size(),
      said.empty() ? std::string() : fmt::format(" ({})", fmt::join(said, "; ")), aside.string());
  return true;
}

}  // namespace qir::transfers
