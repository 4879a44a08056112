// The invoicing of the transfers job: a new invoice opened for a run of lines of one
// destination customer (its number, its header, the counter), and each line booked as
// an item of it (BOOK-ITEM: item, header totals, lowered stock, stock history), each
// in the run journal before it changes anything.
//
// Numbering (beyond the job of old, each failure said in a console line): each invoice
// reads PARAMET again with its lock and holds it through the number search, the
// header's write and the rewrite of the counter, which changes PAR-NUMNF only; a
// header write refused "22" tries the next number; a header held by another program in
// the search is waited for 30 s at most; at most 1000 numbers are tried for one
// invoice; 999999999 is followed by 000000001. Another status, a failed PARAMET read or
// an expired wait stop the invoicing. A first line for customer 000000 opens its own
// invoice.
//
// BOOK-ITEM computes every new value before it writes (item_booking.h): a line whose
// total, header sums or stock would not fit, whose CFOP entry has no rate entry left, or
// whose item cannot be written is not booked (nothing written, its product let go); a
// product or NCM record that cannot be read (a status other than "23") is named with
// its status; a failed header rewrite is reported. The journal, the item, the stock with
// its stock note and the history record are written by the booking step that the goods
// entries share (booking_step.h): a stock that cannot be rewritten stops the booking,
// its line not booked, and the next run settles it. The header keeps its items' totals
// in memory and is rewritten once with them when its invoice closes (the next invoice opens, or the
// booking ends), before the run's changes are made durable; a cut run's settle
// (settle.h) erases the headers left without items whatever their totals.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "transfers/booking_step.h"
#include "transfers/item_booking.h"
#include "transfers/job_frame.h"
#include "transfers/run_journal.h"
#include "transfers/store_file.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

inline constexpr const char* kTransfersModule = "05-TRANSFERENCIAS";

// The store files of the transfers, open (TABENCM for input, the others for update).
struct TransferFiles {
  StoreFile& paramet;
  StoreFile& tabencm;
  StoreFile& produto;
  StoreFile& histmov;
  StoreFile& notafis;
  StoreFile& notaite;
};

// The header of a new transfer invoice for `customer` (6 digits) with the number
// `number` and series `series`: the initial image with the fixed flags, codes and CFOP
// entries, NFS-DATA from `datref` (DDMMYYYY) and NFS-HORA from `hhmm`.
std::string transfer_header(std::string_view number, std::string_view series, std::string_view customer,
                            std::string_view datref, std::string_view hhmm);

// The next invoice number after `number` (9 digits): 999999999 is followed by 000000001.
std::string next_number(std::string_view number);

class TransferBooking {
 public:
  // How long a header held by another program is waited for in the number search, and
  // how many numbers one invoice may try.
  static constexpr std::chrono::seconds kHeaderWait{30};
  static constexpr int kMostNumbers = 1000;

  // Books on `files` under the lock panel of `window`, each line and header in `journal`
  // (begun), with the parameters `p`.
  TransferBooking(JobFrame& window, TransferFiles files, RunJournal& journal, BookingParameters p);

  // Opens a new invoice for `customer`: a new number, its header written, the counter
  // rewritten, the invoice put into the next entry of `invoices`. False when the
  // invoicing must stop (said on the console).
  bool open_invoice(std::string_view customer, InvoiceTable& invoices);

  // BOOK-ITEM for entry `t` of `table` as the next item of the invoice opened last:
  // kBooked, kRefused (the line dropped), kUnsure or kStopped (booking_step.h).
  BookingOutcome book_item(TransferTable& table, std::size_t t);

  // Rewrites the header of the invoice opened last with the totals of the items booked
  // into it since it was last written (a failure is said on the console). The caller
  // closes the last invoice once it has booked its lines.
  void close_invoice();

 private:
  JobFrame& window_;
  TransferFiles f_;
  RunJournal& journal_;
  BookingParameters p_;
  std::string nfs_;   // the current invoice's header
  int ind_item_ = 0;  // IND-ITEM
  int unwritten_items_ = 0;  // items in nfs_'s totals that the header on file lacks
};

}  // namespace qir::transfers
