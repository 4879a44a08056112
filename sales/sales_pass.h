// The point-of-sale pass of the sales export (edition A): every sale of status "P" not
// yet exported, with its payments, ICMS tax summary and items, as outbox lines; then its
// export mark.
//
//  1. Start key: W-DATINI (the start date of the last history pass; before the first
//     one, eight NUL bytes, below every date), or "00000000" in an "F8" run.
//  2. START AUTOCOM on the sale date (alternate key 3); no sale from the start key on:
//     the pass ends and opens no outbox file.
//  3. The outbox file is opened before any sale is judged.
//  4. Each sale in date order is exported when its status is "P", AUC-FLAG1 is blank,
//     its amount is not zero (whatever the sign), and the run is "F8" or the sale does
//     not carry the export mark "*": one AUTOCOM line, one AUTOPAG line per payment slot
//     whose amount is not zero (in the order 01, 02, 03, 04, 05, 06, 90, 91), the
//     AUTOIMP lines of its tax summary, one AUTOITE line per item that is not cancelled.
//  5. The export mark "*" is set on each exported sale once the outbox file that holds
//     its last line is published.
//
// Beyond the pass of old: the mark is set by reading the sale again by its prime key
// with its lock (a second handle of AUTOCOM, so that the scan keeps its place), setting
// byte 1060 and rewriting, so that no other byte loses what the store system holds (a
// sale that the store system rewrote after the pass read it, a time or an amount
// corrected, is marked all the same: it went, as the pass read it);
// a sale's lines are handed to the outbox only when all of its records have been read,
// so a failed read never leaves half a sale in a published file; a read that meets a
// record held by another program ("99") waits it out with a pause between tries; any
// other failed read, or an outbox that cannot be written, ends the pass with a console
// line, and no sale is marked that no published outbox file holds. The pass keeps its
// marks in step with its files through the marks journal (sent_marks.h), which the job
// holds for the whole run and has settled before its passes (the sales of a unit of
// files a cut pass published get their marks, the others go out again), and the files that a sale's lines span are published
// together, as one unit (common/outbox.h), so that each sale reaches the site whole, in
// the published files of one unit, exactly once, whatever cut the pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/field.h"
#include "common/marks_journal.h"
#include "common/outbox.h"
#include "common/program.h"
#include "platform/records/indexed_file.h"
#include "sales/tax_summary.h"

namespace qir::sales {

// What one pass did, for tests and the benchmark.
struct SalesReport {
  bool done = false;             // false: ended early with a console line
  bool opened_outbox = false;    // an outbox file was opened (sales from the start key on)
  std::uint64_t sales = 0;       // sale records read
  std::uint64_t items = 0;       // item records read
  std::uint64_t exported = 0;    // sales whose lines were handed to the outbox
  std::uint64_t lines = 0;       // lines in published outbox files
  std::uint64_t marked = 0;      // sales given the export mark
};

inline constexpr std::string_view kTooManyRates = "Excesso de Alíquotas de ICMS !!!";  // UTF-8

class SalesPass {
 public:
  explicit SalesPass(Program& program);

  // One pass of the run kind `chamada`, from the start date `datini`, with AUTOCOM
  // open for update, AUTOITE open for input, and the marks journal held and settled
  // (open_marks_journal).
  SalesReport run(const Field<10>& chamada, const Field<8>& datini, std::string_view codiemp,
                  records::IndexedFile& autocom, records::IndexedFile& autoite, MarksJournal& journal);

 private:
  records::Status read_items(records::IndexedFile& autoite, std::string_view sale, SalesReport& report);
  void build_lines(std::string_view codiemp, std::string_view sale);
  OutboxWriter::Record& next_line();
  bool give_up(std::string_view line);
  // A busy moment of the job (once a record, and before each pause for a held record):
  // the windows are drawn meanwhile.
  void busy() { program_.runtime.busy(); }

  Program& program_;
  TaxSummary summary_;
  std::vector<std::string> items_;          // the current sale's items that are not cancelled
  std::vector<OutboxWriter::Record> lines_;  // the current sale's lines, the first `line_count_`
  std::size_t line_count_ = 0;
};

}  // namespace qir::sales
