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
// Beyond the job of old (each failure is said in a console line; a request whose
// command failed, and a reply cut short or without its end, among our diagnostics):
//   - a company code with a byte other than a letter, a digit or a blank gives the run
//     up before any request;
//   - the run is one run of a stock-moving job (stock_run.h): it holds the root's run
//     lock, and settles first what a cut run left; the invoices and BOOK-ITEM are
//     transfer_booking.h's;
//   - no transfer is booked twice: every booked line goes, with its return line, into
//     the run journal (run_journal.h) before the post-back; a line whose id the journal
//     holds, or that this run has booked already, is not booked again: its stored
//     return line goes out instead. A post-back that ends with exit code 0 clears the
//     journal of its lines; one that does not is reported, and the site sends those
//     lines again. A run whose changes could not all be committed does not post, and
//     the next run takes it back whole before it books (the site has heard of none of
//     its lines): its invoices are then made as by a run that was never interrupted;
//   - invoices whose bookings are committed owe their issue in the journal until they
//     have been through it, and those that came back unauthorised owe their failure
//     notices until they have gone out: a run that ended before either is made good by
//     the next run, which issues and notifies what is owed first (fifty at a time: the
//     invoice table of a run holds its own invoices only).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <map>
#include <string>

#include "common/program.h"
#include "transfers/job_frame.h"
#include "transfers/run_journal.h"
#include "transfers/site_exchange.h"
#include "transfers/store_file.h"
#include "transfers/transfer_booking.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// The return line of the transfer-table entry `k` of `table` (35 bytes).
std::string return_line(const TransferTable& table, std::size_t k);

class TransfersWindow : public JobFrame {
 public:
  explicit TransfersWindow(Program& program);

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
  TransferFiles files();
  void settle_owed(RunJournal& journal);
  void issue(InvoiceTable& invoices, RunJournal& journal);
  void notify(const InvoiceTable& invoices, RunJournal& journal, bool ends_run);
  void make_invoices(TransferBooking& booking, const RunJournal& journal);
  bool write_return();
  void post_return(RunJournal& journal);
  void close_files();

  StoreFile paramet_, usuario_, tabencm_, produto_, histmov_, cliente_, notafis_, notaite_;
  TransferTable trf_;
  InvoiceTable nf_;
  SiteExchange exchange_;
  std::map<std::string, std::size_t> booked_now_;  // ids booked by this run, and their entry
  RunSummary summary_;
};

void register_transfers_window(Program& program);

}  // namespace qir::transfers
