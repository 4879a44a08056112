// The sales export: 02-PROC-VEN, the work of the window 02-VENDAS.
//
// One run opens the store files (edition A: PARAMET, PRODUTO, AUTOCOM, AUTOITE,
// HISTMOV; edition B: PARAMET, PRODUTO, HISTMOV), reads the company code from the
// parameter record and closes the parameter file, then performs its passes:
//   edition A: the history pass on a "VENDASG" or "F8" run (W-CHAMADA compared in
//              full, blanks included), then the point-of-sale pass on every run;
//   edition B: the history pass, whatever W-CHAMADA holds.
// A run whose files do not all open, or whose parameter read ends with any status but
// "00" (a locked record, no record "1"), is given up with the console line
// "***** ERRO NA ABERTURA DOS ARQUIVOS *****", its only console line, and one diagnostic
// for each file that did not open (the file and why) or for the parameter record that
// was not read:
// no pass runs, nothing is written or marked, and the next run tries again. The files
// that did open stay open until the window's closed event closes them.
//
// A run holds the marks journal (common/marks_journal.h) for all of its passes, so that
// two exports on one root (a monitor's and a run by hand, of either edition) never
// share the work file ARQSOR nor mark the same records: a second run waits two seconds
// for the first, then says so in a console line and exports nothing. Before its passes
// a run settles what a cut run left in the journal.
//
// The start date W-DATINI and the outbox writer's state live as long as the program:
// a "VENDAS" or "F5" run of edition A starts its sales from the start date of the last
// "VENDASG" or "F8" run (or from the first sale, before any).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/field.h"
#include "common/open_failure.h"
#include "common/program.h"
#include "layouts/layout.h"
#include "platform/records/indexed_file.h"
#include "sales/history_pass.h"
#include "sales/sales_edition.h"
#include "sales/sales_pass.h"

namespace qir::sales {

inline constexpr std::string_view kOpenFailure = "***** ERRO NA ABERTURA DOS ARQUIVOS *****";

// What one run did.
struct RunReport {
  bool given_up = true;                  // the open check failed: no pass ran
                                         // (also none when another export held the root)
  std::optional<HistoryReport> history;  // when the history pass ran
  std::optional<SalesReport> sales;      // when the point-of-sale pass ran
};

class SalesExport {
 public:
  explicit SalesExport(Program& program);
  ~SalesExport();
  SalesExport(const SalesExport&) = delete;
  SalesExport& operator=(const SalesExport&) = delete;

  // One run for W-CHAMADA `chamada` (edition A) with the base date `base_date`
  // (YYYYMMDD, the hidden date field Ed_DTINV). The store files stay open until
  // close_files().
  RunReport run(const Field<10>& chamada, std::string_view base_date);

  // The closed event: closes PRODUTO, AUTOCOM, AUTOITE and HISTMOV.
  void close_files();

  // W-DATINI: the start date of the last history pass (eight NUL bytes before the first).
  const Field<8>& datini() const { return datini_; }

 private:
  bool open_files();
  bool opened(std::optional<records::IndexedFile>& file, const layouts::Layout& layout, records::OpenMode mode);
  std::optional<std::string> read_company_code();

  Program& program_;
  const SalesEdition& edition_;
  std::optional<records::IndexedFile> paramet_, produto_, autocom_, autoite_, histmov_;
  OpenFailures failures_;  // why the last run's open check failed, a diagnostic each
  Field<8> datini_{'\0'};
  HistoryPass history_;
  SalesPass sales_;
};

}  // namespace qir::sales
