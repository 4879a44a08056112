// The run journal of a job that moves stocks: the transfers job's
// C:\VornelInformatica\Temp\TRANSFER.JNL and the goods entries' ENTRADA.JNL. One type,
// one reader and one writer serve both; a job uses the entries it needs.
//
// A run changes several store files, each committed in its own groups: a kill, a full
// disk or a power cut may leave one file's change on file and another's lost. So before
// a run changes anything for a line (a transfer line, a goods entry), the line's
// booking goes into the journal: its item's key, its product, the quantity by which it
// moves the product's stock, its stock-history record (and, for a transfer, the return
// line it will have once booked). The journal is made durable before any group of the
// run's changes is committed (records::set_before_commit), so no change reaches a
// store file before the booking that names it; until then the entries wait in memory
// and go to the file together (a run killed before that commit has changed nothing
// that they would name). The run's stock moves carry their own proof in the product
// file (stock_note.h). Once the run's changes are all durable, the run finishes the
// journal (an end entry, synced); a run that does not get there leaves its bookings,
// and the next run settles them before anything else (settle.h). What the run's last
// steps note (an invoice issued, its notices sent, the lines a post-back took) goes to
// the file at once, and is made durable at the run's end: a power cut before then
// only makes the next run do that step again.
//
// Entries (each one line: its kind, its bytes of fixed width, the CRC-32 of both as 8
// hexadecimal digits, a line feed):
//
//   R  run       a run: 16 hexadecimal digits, drawn at random at each run's start;
//                the last one is the run whose bookings follow it
//   P  booking   a line the run is booking (layout below)
//   H  header    an invoice header the run is writing, with the counter before it
//   V  void      that header's write was refused: the header is another program's
//   B  booked    a transfer booked by an earlier run whose return line the site may not
//                have taken: its return body (return_line.h); a line the site sends
//                again gets it instead of a second booking, until a post-back clears it
//   I  issue owed   an invoice whose bookings are on file, to go through the issue
//   N  notice owed  an invoice that came back from the issue unauthorised, whose
//                   failure notices have yet to go out
//   D  done      that invoice owes nothing more
//   E  end       the run (16 hexadecimal digits) ended with its changes durable: the
//                bookings and headers before this entry are done with
//   S  sent      a booked transfer (its id) whose return line a post-back took
//
// A run's end is one group of entries, appended and synced together: the booked
// transfers and the invoices owing their issue that the run leaves (B, I), then E.
// B and I entries that come while a run's bookings or headers are open belong to its
// end and count only once its E is read: an end that a power cut tore stood for
// nothing, and the run is settled as a cut one.
//
// The file is a head line naming the job, then entries. It is written whole and renamed
// when a run's start finds what a cut run left (or a torn tail, or a file grown large),
// at the end of a run whose changes could not all be made durable, and at the end of a
// run that finds it grown large (the state after the run's end, instead of its end
// group), and appended to otherwise. Entries are framed as common/journal_entries.h
// says: an append that a power cut caught before its sync (cut short, or with sectors
// zeroed to their end) is a torn tail, never synced, so it stood for no change (its sync
// came before any change it named), and the reader drops it (the caller says so). Any
// other bad entry is damage (a changed byte, a zero byte alone, bytes gone from the
// middle, a head come back as zeros): the reader does not take the journal as whole,
// but reads every whole entry around it and names each bad one by its number and its
// first byte in the file. Either way the run compares the store files with what the
// journal kept before it drops a torn tail or goes on past damage (journal_verdict.h):
// a torn tail whose booking the files show was synced after all. A journal is read in
// bounded steps; one past kMostBytes is damaged, and not read.
//
// The journals of the build before (heads "QIR TRANSFER JOURNAL 3" and "4", "QIR ENTRY
// JOURNAL 1"; entries without checks) are read too: their bookings carry no run, so no
// stock note can prove their moves (journal_verdict.h says what comes of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "common/field.h"
#include "common/journal_entries.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/paramet.h"
#include "platform/journal_file.h"
#include "transfers/return_line.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// What differs between the two jobs' runs and journals.
struct JournalKind {
  std::string_view job;    // in the head line, and the stock notes' names: "TRANSFER", "ENTRADA"
  std::string_view path;   // the journal (places)
  std::string_view lock;   // the run lock (places)
  bool take_back_whole;    // a cut run is taken back whole (the transfers: the site heard
                           // of none of its lines), else each booking stands by its item
  FieldDesc item_product;  // in the booking's item: its product, and the quantity that it
  ZonedField item_quantity;  // moves (NOTAITE, MOVITEM)
};
extern const JournalKind kTransfersJournal;
extern const JournalKind kEntriesJournal;

// The booking entry (407 bytes).
inline constexpr FieldDesc kBkSeq{1, 3};                       // its place among the run's bookings, 001-999
inline constexpr FieldDesc kBkReturn{4, kReturnBodyWidth};     // transfers: the return body once booked
inline constexpr FieldDesc kBkItemKey{34, 27};                 // NOTAITE (27) or MOVITEM (14) key, blank-padded
inline constexpr FieldDesc kBkProduct{61, 6};                  // PRO-CODIGO
inline constexpr ZonedField kBkQuantity{{67, 11}, 4, true};    // what it moves the stock by, signed
inline constexpr FieldDesc kBkHistory{78, layouts::histmov::kLength};  // its stock-history record, sequence 000
inline constexpr std::size_t kBookingWidth = kBkHistory.end();

// A line being booked.
struct Booking {
  int seq = 0;               // 1, 2, ... within its run; 0 for a booking of the build before
  std::string return_body;   // transfers: the line's return body once booked; entries: blank
  std::string item_key;      // its item's key (blank-padded to 27)
  std::string product;       // PRO-CODIGO of its product
  Decimal quantity;          // the stock's move: negative for a transfer, positive for an entry
  std::string history;       // its stock-history record
  // The build before: the stock that its move left (its journal kept the stock before
  // and after the move, and no note).
  std::optional<Decimal> stock_after;
  bool booked = false;       // this run made every change of it (never true once read back)
  bool withdrawn = false;    // this run gave it up before any change of it
  std::size_t entry = 0;     // read back: its entry's number in the journal (from 1)
};

// An invoice header being written.
struct OpenedHeader {
  std::string key;            // NFS-CHAVE
  std::string number_before;  // PAR-NUMNF before its number was taken
  std::size_t entry = 0;      // read back: its entry's number in the journal (from 1)
};

inline constexpr std::size_t kHeaderKeyWidth = layouts::notafis::kNfsChave.len;
inline constexpr std::size_t kNumberWidth = layouts::paramet::kParNumnf.len;
// An invoice as the invoice table keeps it: number, customer, series (18 characters).
inline constexpr std::size_t kInvoiceWidth = kTnfInvoice.len;

class RunJournal {
 public:
  RunJournal(const JournalKind& kind, std::filesystem::path file) : kind_(kind), file_(std::move(file)) {}

  const JournalKind& kind() const { return kind_; }

  // Reads the journal; a missing or empty file holds nothing. False, with the reason in
  // `why` (Windows-1252), when it cannot be read (parsed() false: nothing read), or is
  // damaged (damaged()): another job's or no journal, past its bound (parsed() false),
  // or holding a bad entry that no power cut explains (parsed() true: every whole entry
  // is read, and bad_entries() names the others). A torn tail is dropped: torn_bytes()
  // says how many bytes, and torn_bookings() what whole bookings it held (the run
  // compares it with the store files before it drops it, stock_run.h).
  bool load(std::string* why);
  bool damaged() const { return damaged_; }
  bool parsed() const { return parsed_; }
  std::size_t torn_bytes() const { return torn_; }
  struct TornBooking {
    std::string run;  // the run it belongs to
    Booking booking;
  };
  const std::vector<TornBooking>& torn_bookings() const { return torn_bookings_; }

  // An entry that the reader could not take whole: damage (bad where no power cut
  // explains it), or a bad entry of the torn tail. Its number among the entries (from
  // 1) and its first byte in the file name it in every message about the journal, the
  // run's and the review's alike.
  struct BadEntry {
    std::size_t number = 0;
    std::size_t byte = 0;
    std::string bytes;  // as found, up to the next whole entry (its line feed included)
    bool torn = false;
  };
  const std::vector<BadEntry>& bad_entries() const { return bad_; }

  // A run as the file holds it: from its R (or, when that R is not whole, from the first
  // booking, header or bad entry after the run before it ended), what the store files
  // are compared with when the journal is not whole.
  struct RunPart {
    std::string id;                          // its run: its R's, or its E's; empty when neither is whole
    std::vector<Booking> bookings;           // its whole bookings (P)
    std::vector<OpenedHeader> headers;       // its whole headers (H; the void ones left out)
    std::vector<std::string> booked, owed;   // its end's whole B and I entries
    bool ended = false;                      // its E is whole, or whole entries after a bad one show it
    std::vector<std::size_t> bad;            // its bad entries (indexes into bad_entries())
    bool torn = false;                       // the torn tail lies in it
    std::vector<Booking> torn_bookings;      // whole bookings and headers inside its torn tail
    std::vector<OpenedHeader> torn_headers;
    bool of_build_before = false;            // a cut run in a journal of the build before
  };
  const std::vector<RunPart>& runs() const { return runs_; }
  // Whether an issue or a notice entry (D, N) named the invoice `invoice`.
  bool marked(std::string_view invoice) const { return marked_invoices_.count(std::string(invoice)) > 0; }

  // ---- What the journal holds.
  // The run that wrote it whole, and the bookings it left (a run cut short).
  const std::string& run() const { return run_; }
  std::vector<Booking>& bookings() { return bookings_; }
  const std::vector<Booking>& bookings() const { return bookings_; }
  // The headers being written (the void ones left out), in the order they were written.
  const std::vector<OpenedHeader>& headers() const { return headers_; }
  // The stored return body of the booked transfer `id` (10 characters), or null.
  const std::string* booked(std::string_view id) const;
  std::size_t booked_count() const { return booked_.size(); }
  // The return bodies of the booked transfers.
  std::vector<std::string> booked_bodies() const;
  // The invoices owing their issue, and those owing their failure notices.
  const std::vector<std::string>& issue_owed() const { return issue_owed_; }
  const std::vector<std::string>& notice_owed() const { return notice_owed_; }

  // ---- What a settle restores (journal_verdict.h), kept by the journal written next.
  // A booked transfer whose B entry the journal lost, of a run that ended.
  void restore_booked(const std::string& return_body) { book(return_body); }
  // An invoice owing its issue whose I entry the journal lost, of a run that ended.
  void restore_owed(std::string_view invoice);
  // A cut run settled by hand: its bookings and headers dropped, and the journal written
  // whole (its damage and torn tail left out) without a new run. False, with the reason.
  bool write_settled(std::string* why);

  // ---- This run.
  // Starts a run: what a cut run left (its bookings and headers, settled by now) is
  // dropped, a new run drawn, the journal written whole (or, when it holds nothing of a
  // cut run, the run appended) and kept open for appends.
  bool begin(std::string* why);
  // Adds `b` as this run's next booking (its seq is given here), written with the next
  // sync; false, with the reason, when the journal failed before in this run: then
  // nothing of that line may change, and no later group of the run is committed (the
  // next run settles it). The caller sets last_booking().booked once every change of
  // the line is made.
  bool add_booking(Booking b, std::string* why);
  Booking& last_booking() { return bookings_.back(); }
  // The last booking was given up before any change of it reached a file.
  void withdraw_last() { bookings_.back().withdrawn = true; }
  // Adds a header about to be written, and makes the last one void (its write was
  // refused), as add_booking() adds a booking.
  bool add_header(const OpenedHeader& header, std::string* why);
  bool void_header(std::string* why);
  // Makes what was added durable: the hook that runs before every commit, and the
  // run's last step. Once an append or a sync has failed it fails for the rest of the
  // run.
  bool sync();
  bool sync(std::string* why);
  // Puts the journal back under its name when it was removed under the run (a temporary
  // folder emptied by hand), with everything written so far (platform::JournalFile::
  // keep_name; the run lock keeps the run alone), `*remade` saying whether it was.
  bool keep_name(bool* remade, std::string* why) { return appends_.keep_name(remade, why); }
  // The run's last step: what issued(), noticed() and clear_booked() appended made
  // durable (nothing to do when they appended nothing). False, with the reason.
  bool end_run(std::string* why);
  // True once an append or a sync of this run failed: the run's changes are not all
  // named in the journal, and the next run settles them.
  bool failed() const { return failed_; }

  // Ends the run. When `committed` (every change of the run durable), its booked
  // bookings that carry a return body become booked transfers, the others booked or
  // withdrawn go, so do the headers, and `invoices` (kInvoiceWidth each) owe their
  // issue: appended as the run's end, and synced. A booking that is neither (a line
  // stopped halfway) stays for the next run to settle; then, and when not committed
  // (every booking and header stays), and when the journal has grown past
  // kRewriteAbove, the journal is written whole. Nothing is written when the run
  // added nothing.
  bool finish(bool committed, const std::vector<std::string>& invoices, std::string* why);
  // The invoice `invoice` has been through the issue: authorised (it owes nothing
  // more), or not (it owes its notices). Appended; durable at the next sync().
  bool issued(std::string_view invoice, bool authorised, std::string* why);
  // The notices of `invoice` have gone out. Appended; durable at the next sync().
  bool noticed(std::string_view invoice, std::string* why);
  // After a post-back that ended with 0: the booked transfers `sent` in it go.
  // Appended; durable at the next sync() (until then a power cut may bring them back,
  // which only keeps their return lines for a site that will not ask again).
  bool clear_booked(const std::vector<std::string>& sent, std::string* why);

 private:
  bool load_current(std::string_view content, std::size_t from, std::string* why, bool no_tear = false);
  void take_entries(const std::vector<ReadEntry>& all, bool no_tear);
  bool load_before(std::string_view content, std::string* why);
  void book(const std::string& return_body);
  void unbook(std::string_view id);
  void owe(char kind, std::string_view invoice);
  bool append(char kind, std::string_view bytes, std::string* why);
  bool write_out(std::string* why);
  bool mark(char kind, std::string_view invoice, std::string* why);
  std::string whole() const;
  bool write_whole(std::string* why);

  const JournalKind& kind_;
  std::filesystem::path file_;
  std::string run_;
  std::vector<Booking> bookings_;
  std::vector<OpenedHeader> headers_;
  struct Booked {
    std::uint64_t order;  // its place in the order booked
    std::string body;     // its return body
  };
  std::map<std::string, Booked, std::less<>> booked_;  // by id
  std::uint64_t booked_next_ = 0;
  std::vector<std::string> issue_owed_, notice_owed_;
  std::size_t torn_ = 0;
  std::vector<TornBooking> torn_bookings_;
  std::vector<BadEntry> bad_;
  std::vector<RunPart> runs_;
  std::set<std::string> marked_invoices_;  // named by a D or N entry
  bool damaged_ = false;
  bool parsed_ = false;         // the file was read as a journal (of this form or the build before's)
  bool read_whole_ = false;     // the file read was a journal of this form, whole
  std::size_t read_bytes_ = 0;  // and its size
  std::size_t file_bytes_ = 0;  // the file's size as this object wrote it
  bool changed_ = false;        // this run added a booking or a header
  platform::JournalFile appends_;  // open without a hold: the run lock keeps other runs away
  std::string unwritten_;  // entries appended but not yet handed to the file
  bool marked_ = false;    // marks or sent lines appended since the last sync
  bool failed_ = false;

  // A journal larger than this is written anew at a run's start (a run that books 50
  // lines adds about 25 KiB; each start reads the whole file, so a larger bound costs
  // more in reading than it saves in renames).
  static constexpr std::size_t kRewriteAbove = 64 * 1024;
};

// One journal entry's line: `kind`, `bytes`, their CRC-32 in hexadecimal, a line feed.
std::string journal_entry(char kind, std::string_view bytes);

// The bytes of a bad entry (RunJournal::BadEntry) read as the booking entry that its
// first byte says it is, for a person to see (nothing in it checked): nothing when it is
// no booking entry or too short to hold one.
std::optional<Booking> booking_as_read(std::string_view bad_bytes);

}  // namespace qir::transfers
