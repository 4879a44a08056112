// The transfers journal: the transfers that this store has booked and whose return
// lines the site may not yet have taken, kept in C:\VornelInformatica\Temp\TRANSFER.JNL.
//
// The site sends a transfer line again until a post-back brings it the line's return
// line; a post-back that fails, or a run that dies before its post-back, would have the
// next run book the transfer twice. So the job keeps a journal:
//
//   booked    a transfer id with its return line: a line that the site sends again is
//             not booked again, its stored return line goes out instead. A post-back
//             that ends with exit code 0 clears these entries.
//   pending   a line that the run is booking, with the key of its item: appended before
//             the first of its changes and made durable before any change of the
//             process is committed (records::set_before_commit). Once the run's changes
//             are committed, the pending entries of the lines it booked become booked
//             ones, and those of the lines it gave up go.
//   header    an invoice header that the run is writing, with the invoice counter
//             before it; appended before the header's write ("void" after it when the
//             write was refused: the header is another program's). It goes with the
//             pending entries.
//   to issue  an invoice of a run whose bookings are committed and that has yet to go
//             through the electronic issue; "issued" once it has been through it.
//
// Pending and header entries that a crash or a failed commit leaves are undone by the
// next run: the site has heard of none of those lines, so the run they belong to is
// taken back whole (items, stock, history, empty headers, counter) and the next
// booking makes the same invoices as a run that was never interrupted. Invoices left
// to issue are issued by the next run.
//
// The file is a head line and entries of fixed widths, each after its one-letter kind.
// It is written whole and renamed at the start and at the end of a run, and appended to
// in between; an entry cut short by a crash is no entry (the changes it would name
// never reached a store file: they wait for the journal's sync).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "platform/durable_file.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// The return line of a transfer without its "Lnnn=": id, invoice number, series, item,
// each followed by "|", and "&" (30 characters).
inline constexpr std::size_t kReturnBodyWidth = 30;
// The key of an invoice item: the header's key and the item number (27 characters).
inline constexpr std::size_t kItemKeyWidth = layouts::notaite::kNfiChave.len;
// The key of an invoice header (24 characters) and an invoice number (9).
inline constexpr std::size_t kHeaderKeyWidth = layouts::notafis::kNfsChave.len;
inline constexpr std::size_t kNumberWidth = layouts::paramet::kParNumnf.len;
// An invoice as the invoice table keeps it: number, customer, series (18 characters).
inline constexpr std::size_t kInvoiceWidth = kTnfInvoice.len;

// An invoice header being written.
struct OpenedHeader {
  std::string key;              // its key
  std::string number_before;    // PAR-NUMNF before its number was taken
};

// A line being booked.
struct PendingEntry {
  std::string return_body;  // what its return line says once it is booked
  std::string item_key;     // its item's key
  std::string product;       // PRO-CODIGO of its product (6 characters)
  std::string stock_before;  // PRO-ESTOQUE before the booking and after it (11 each)
  std::string stock_after;
  std::string history;       // its stock-history record, with sequence 000

  enum class State {
    kUnknown,  // read from the journal: a run ended before it knew
    kBooking,  // this run is booking it, or gave it up
    kBooked,   // this run made every change of it
  };
  State state = State::kUnknown;
};

class TransferJournal {
 public:
  explicit TransferJournal(std::filesystem::path file) : file_(std::move(file)) {}

  // Reads the journal. False, with the reason in `why`, when it cannot be read; a file
  // that is not a journal counts as unreadable.
  bool load(std::string* why);

  // The stored return body of the booked transfer `id` (10 characters), or null.
  const std::string* booked(std::string_view id) const;
  // The pending entries, in the order they were written.
  std::vector<PendingEntry>& pending() { return pending_; }
  // The headers being written, in the order they were written (the void ones left out).
  const std::vector<OpenedHeader>& headers() const { return headers_; }
  // The invoices left to issue, in the order they were booked.
  const std::vector<std::string>& to_issue() const { return to_issue_; }

  // Books `return_body` (its id is its first 10 characters).
  void book(const std::string& return_body);
  // Drops the pending and header entries left by an earlier run (once they are undone).
  void drop_unknown();

  // Starts a run's booking: writes the journal whole as it stands, then keeps it open
  // for the run's entries.
  bool begin(std::string* why);
  // Adds a pending line; false, with the reason, when it could not be written (the
  // caller then changes nothing for that line, and no later change of the run is
  // committed: the next run takes the run back). The entry's state is kBooking; the
  // caller makes it kBooked once every change of the line is made.
  bool add_pending(const PendingEntry& entry, std::string* why);
  PendingEntry& last_pending() { return pending_.back(); }
  // Adds a header about to be written, and makes the last one void (its write was
  // refused); false, with the reason, when it could not be written (nothing is written
  // to the store then).
  bool add_header(const OpenedHeader& header, std::string* why);
  bool void_header(std::string* why);
  // Makes what was added durable: the hook that runs before every commit. Once it has
  // failed it fails for the rest of the run, so that no later group of the run's changes
  // is committed without the entries that name it.
  bool sync();
  // True once an entry or a sync of this run could not be written: the run's changes
  // are not all named in the journal, and it is to be taken back.
  bool failed() const { return sync_failed_; }

  // Ends the run's booking. When `committed` (every change of the run is committed),
  // the booked pending entries become booked ones, the others go with the header
  // entries, and `invoices` (kInvoiceWidth each) are left to issue; when not, every
  // pending and header entry stays for the next run to undo. The journal is written
  // whole, and kept open for the issued marks.
  bool settle(bool committed, const std::vector<std::string>& invoices, std::string* why);
  // The invoice `invoice` has been through the issue (appended and synced).
  bool issued(std::string_view invoice, std::string* why);
  // After a post-back that ended with 0: the booked entries of the transfers `sent` in
  // it go (the others' return lines have yet to reach the site).
  bool clear_booked(const std::vector<std::string>& sent, std::string* why);

  std::size_t booked_count() const { return booked_.size(); }

 private:
  bool append(std::string_view bytes, std::string* why);
  std::string whole() const;
  bool write_whole(std::string* why);

  std::filesystem::path file_;
  std::map<std::string, std::string, std::less<>> booked_;  // id -> return body
  std::vector<std::string> booked_order_;                   // ids, in the order booked
  std::vector<PendingEntry> pending_;
  std::vector<OpenedHeader> headers_;
  std::vector<std::string> to_issue_;
  platform::AppendFile appends_;
  bool sync_failed_ = false;
};

}  // namespace qir::transfers
