// The transfers job 05-TRANSFERENCIAS: its window's start-up and its run.
//
// Start-up (the ABRAR section): opens PARAMET (update; its lock test's lock let go),
// USUARIO (input; closed after its lock test), TABENCM (input), PRODUTO, HISTMOV,
// CLIENTE, NOTAFIS and NOTAITE (update), each through FILE-CHECK; places the lock
// panel, styles the status list; gives up with a style-48 message box when the
// parameter record has no sender e-mail address; sets W-VERSAO "QIR 7.20" and
// LK-USUARIO "MONITOR"; takes the store system's drive letter (C to Z) from the drive
// list, else from the first byte of C:\VornelInformatica\Drive.Txt, else gives up with
// a style-48 message box; then runs TRANSFER-RUN and closes.
//
// TRANSFER-RUN: empties both tables and the status list, "Buscando Transferências na
// nuvem ...", downloads GET_TRANSF.php and reads the transfer lines, makes the invoices
// (one per run of lines for one destination customer; the number from PAR-NUMNF, the
// header with its fixed flags and CFOP entries, each line booked as an item by
// BOOK-ITEM: item, header totals, lowered stock, stock history), writes RETORNO.TXT
// (one 35-byte return line per transfer line), "Atualizando informações no site ...",
// posts it to WRT_TRANSF.php and ends with "Fim do processo ...".
//
// Beyond the job of old (each failure is said in a console line):
//   - a company code with a byte other than a letter, a digit or a blank gives the run
//     up before any request;
//   - numbering: each invoice reads PARAMET again with its lock and holds it through the
//     number search, the header's write and the rewrite of the counter, which changes
//     PAR-NUMNF only; a header write refused "22" tries the next number; a header held
//     by another program in the search is waited for 30 s at most; at most 1000 numbers
//     are tried for one invoice; 999999999 is followed by 000000001. Another status, a
//     failed PARAMET read or an expired wait stop the invoicing: the lines not booked
//     go back with zeros and the run still posts. A first line for customer 000000
//     opens its own invoice;
//   - BOOK-ITEM computes every new value before it writes: a line whose total, header
//     sums or stock would not fit, whose CFOP entry has no rate entry left, or whose
//     item cannot be written is not booked (nothing written, its product let go); a
//     failed header or product rewrite is reported; a line dropped at the NCM read lets
//     its product go;
//   - no transfer is booked twice: every booked line goes, with its return line, into
//     the journal (journal.h) before the post-back; a line whose id the journal holds,
//     or that this run has booked already, is not booked again: its stored return line
//     goes out instead. A post-back that ends with exit code 0 clears the journal; one
//     that does not is reported, and the site sends those lines again. A run whose
//     changes could not all be committed does not post, and the next run takes it back
//     whole before it books (the site has heard of none of its lines): its invoices
//     are then made as by a run that was never interrupted. Invoices whose bookings
//     were committed but which a run ended before issuing are issued by the next run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <map>
#include <string>

#include "common/program.h"
#include "transfers/job_frame.h"
#include "transfers/journal.h"
#include "transfers/site_exchange.h"
#include "transfers/store_file.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

inline constexpr const char* kTransfersModule = "05-TRANSFERENCIAS";

// The header of a new transfer invoice for `customer` (6 digits) with the number
// `number` and series `series`: the initial image with the fixed flags, codes and CFOP
// entries, NFS-DATA from `datref` (DDMMYYYY) and NFS-HORA from `hhmm`.
std::string transfer_header(std::string_view number, std::string_view series, std::string_view customer,
                            std::string_view datref, std::string_view hhmm);

// The next invoice number after `number` (9 digits): 999999999 is followed by 000000001.
std::string next_number(std::string_view number);

// The return line of the transfer-table entry `k` of `table` (35 bytes).
std::string return_line(const TransferTable& table, std::size_t k);

class TransfersWindow : public JobFrame {
 public:
  explicit TransfersWindow(Program& program);

  // How long a header held by another program is waited for in the number search, and
  // how many numbers one invoice may try.
  static constexpr std::chrono::seconds kHeaderWait{30};
  static constexpr int kMostNumbers = 1000;

  // What the last run did, for its callers' tests and the benchmark.
  struct RunSummary {
    std::size_t lines = 0;     // transfer lines read
    std::size_t booked = 0;    // lines booked as items by this run
    std::size_t resent = 0;    // lines already booked, their stored return line sent
    std::size_t invoices = 0;  // invoice headers written
    bool posted = false;       // the post-back ended with exit code 0
  };
  const RunSummary& summary() const { return summary_; }

 protected:
  void job() override;
  void closed() override;

 private:
  bool start_up();
  bool drive_letter();
  void transfer_run();
  bool open_journal();
  void undo_pending(const PendingEntry& e);
  void undo_header(const OpenedHeader& h);
  void make_invoices();
  bool open_invoice(std::size_t t);
  bool allocate_number(std::string& parameter);
  enum class Booking { kBooked, kDropped, kStop };
  Booking book_item(std::size_t t);
  bool write_return();
  void post_return();
  void close_files();

  StoreFile paramet_, usuario_, tabencm_, produto_, histmov_, cliente_, notafis_, notaite_;
  TransferTable trf_;
  InvoiceTable nf_;
  SiteExchange exchange_;
  std::optional<TransferJournal> journal_;
  std::map<std::string, std::size_t> booked_now_;  // ids booked by this run, and their entry
  std::string nfs_;                   // the current invoice's header
  bool have_invoice_ = false;         // a header was written for the current run of lines
  std::string w_clidest_;             // W-CLIDEST
  int ind_item_ = 0;                  // IND-ITEM
  std::size_t ind_nf_ = 0;            // IND-NF
  RunSummary summary_;
};

void register_transfers_window(Program& program);

}  // namespace qir::transfers
