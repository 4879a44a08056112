// The history pass of the sales export: the stock movements of the accepted types,
// summed per product and day into VENDAS lines of the outbox.
//
//  1. W-DATINI := the base date minus the edition's look-back (3 days, edition B 6).
//  2. The work file ARQSOR is made empty (its folder made when missing): removed and
//     created anew, so that nothing an earlier pass left in it can stop this one.
//  3. For each product in key order: the movements from that product and W-DATINI
//     on, up to the first of another product; each that the edition's rule accepts
//     is added to the sums of its product and day in ARQSOR.
//  4. One VENDAS line per ARQSOR record, in key order (product, then day), into an
//     outbox file opened before ARQSOR is read: no accepted movement, an empty file.
//  5. Edition B: each summed movement gets its sent mark "S", but only once the
//     outbox file that holds its VENDAS line is published.
//
// Beyond the pass of old: a read that meets a record held by another program ("99")
// waits it out, products and movements alike; any other failed read, a work file that
// cannot be made or written, or an outbox that cannot be written gives the pass up
// with a console line, and nothing is marked that no published outbox file holds: the
// movements wait for the next run. A sent mark is set by reading the movement again
// with its lock, so that it never undoes a change that the store system made since.
// Edition B keeps its marks in step with its files through the marks journal
// (sent_marks.h), which the job holds for the whole run and has settled before the pass
// (the movements of a file a cut pass published get their marks, the others go out
// again), so that each movement reaches the site in exactly one published file,
// whatever cut the pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/field.h"
#include "common/marks_journal.h"
#include "common/program.h"
#include "platform/records/indexed_file.h"
#include "sales/sales_edition.h"

namespace qir::sales {

// What one pass did, for tests and the benchmark.
struct HistoryReport {
  bool done = false;               // false: given up with a console line
  std::uint64_t products = 0;      // product records read
  std::uint64_t movements = 0;     // stock-movement records read
  std::uint64_t summed = 0;        // of them summed
  std::uint64_t lines = 0;         // VENDAS lines in published outbox files
  std::uint64_t marked = 0;        // movements given the sent mark (edition B)
};

class HistoryPass {
 public:
  explicit HistoryPass(Program& program);

  // One pass with the job's files: PRODUTO open for input and not yet read, HISTMOV
  // open for update, and the marks journal held and settled (open_marks_journal). Sets
  // `datini` (W-DATINI) from `base_date` (YYYYMMDD).
  HistoryReport run(std::string_view base_date, std::string_view codiemp, records::IndexedFile& produto,
                    records::IndexedFile& histmov, Field<8>& datini, MarksJournal& journal);

 private:
  // A summed movement: its prime key, the key of its sums in ARQSOR and the check of
  // its image as summed.
  struct Summed {
    std::string sums_key;  // product and day (14)
    std::string key;       // the movement's prime key (21)
    std::uint32_t image = 0;
  };

  bool open_work_file(records::IndexedFile& arqsor);
  bool sum_movements(std::string_view codiemp, records::IndexedFile& produto, records::IndexedFile& histmov,
                     records::IndexedFile& arqsor, const Field<8>& datini, HistoryReport& report);
  bool write_lines(records::IndexedFile& arqsor, records::IndexedFile& histmov, MarksJournal& journal,
                   HistoryReport& report);
  bool give_up(std::string_view line);
  // A busy moment of the job (once a record, and before each pause for a held record):
  // the windows are drawn meanwhile.
  void busy() { program_.runtime.busy(); }

  Program& program_;
  const SalesEdition& edition_;
  std::vector<Summed> summed_;  // edition B: the movements of this pass that await their mark
};

}  // namespace qir::sales
