#include "sales/sales_pass.h"

#include <fmt/format.h>

#include "common/lock_wait.h"
#include "common/places.h"
#include "common/text.h"
#include "common/zoned.h"
#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "sales/outbox_records.h"
#include "sales/record_mark.h"
#include "sales/sent_marks.h"

namespace qir::sales {
namespace {

using records::IndexedFile;
using records::Status;
using namespace layouts::autocom;
using namespace layouts::autoite;

constexpr std::size_t kMessageWidth = 120;  // W-MSG

std::string read_failure(std::string_view file, Status st) {
  return fmt::format("***** ERRO NA LEITURA DE {} (STATUS {}) *****", file, st.str());
}
std::string outbox_failure(std::string_view why) { return fmt::format("***** VENDAS NAO GERADAS: {} *****", why); }

Decimal number(std::string_view digits) { return read_zoned(digits, 0, false); }

bool qualifies(std::string_view sale, bool full) {
  return kAucSituacao.in(sale) == "P" && kAucFlag1.in(sale) == " " && !read_zoned(kAucTotal.in(sale), 0).zero() &&
         (full || kAucExportado.in(sale)[0] != kExported);
}

}  // namespace

SalesPass::SalesPass(Program& program) : program_(program) {}

bool SalesPass::give_up(std::string_view line) {
  program_.runtime.console_line(line);
  return false;
}

SalesReport SalesPass::run(const Field<10>& chamada, const Field<8>& datini, std::string_view codiemp,
                           IndexedFile& autocom, IndexedFile& autoite, MarksJournal& journal) {
  SalesReport report;
  const bool full = chamada == "F8";
  // 1-2. The first sale from the start key on.
  std::string sale = layouts::autocom::layout().initial;
  kAucData.copy(sale, full ? std::string_view("00000000") : datini.view());
  Status st = autocom.start(sale, kDateKey, kAucData.len);
  if (st == records::kNotFound) {
    report.done = true;
    return report;
  }
  if (!st.ok()) {
    give_up(read_failure("AUTOCOM", st));
    return report;
  }
  // The marks go through a handle of their own, so that the scan keeps its place.
  IndexedFile marking(autocom.path(), autocom.attributes());
  if (st = marking.open(records::OpenMode::kUpdate); !st.ok()) {
    give_up(read_failure("AUTOCOM", st));
    return report;
  }
  // 3. The outbox file.
  OutboxWriter& outbox = program_.outbox();
  std::string why;
  outbox.take_date_from_clock();
  if (!outbox.open(&why)) {
    give_up(outbox_failure(why));
    return report;
  }
  report.opened_outbox = true;

  // A sale that the store system rewrote after its read is marked all the same: it went.
  SentMarks marks(program_, journal, marking, layouts::autocom::layout().name, kAucExportado, kExported,
                  ChangedSinceRead::kMarked);
  auto mark_published = [&] {
    for (const auto& [key, failed] : marks.mark_published())
      give_up(fmt::format("***** VENDA {} NAO MARCADA COMO EXPORTADA (STATUS {}) *****", key, failed.str()));
  };

  // 4. The sales.
  bool walked = true;
  for (;;) {
    st = wait_out_lock([&] { return autocom.read_next(sale); }, [this] { busy(); });
    if (st == records::kEnd) break;
    if (!st.ok()) {
      walked = give_up(read_failure("AUTOCOM", st));
      break;
    }
    autocom.release();
    busy();
    ++report.sales;
    if (!qualifies(sale, full)) continue;
    if (st = read_items(autoite, sale, report); !st.ok()) {
      walked = give_up(read_failure("AUTOITE", st));
      break;
    }
    build_lines(codiemp, sale);
    // The sale's lines go on from one file into the next where a file fills up; the
    // writer then publishes the files that they span together (one unit).
    bool handed = true;
    for (std::size_t i = 0; handed && i < line_count_; ++i)
      handed = outbox.write_line(lines_[i], &why,
                                 i + 1 < line_count_ ? OutboxWriter::RecordGoesOn::kYes : OutboxWriter::RecordGoesOn::kNo);
    if (!handed) {
      walked = give_up(outbox_failure(why));
      break;
    }
    ++report.exported;
    marks.add(std::string(kAucVenda.in(std::string_view(sale))), image_check(sale, layouts::autocom::layout().name));
    mark_published();
  }
  // 5. Close: the last file is published, and its sales marked.
  if (!outbox.close(&why) && walked) walked = give_up(outbox_failure(why));
  mark_published();
  // The last marks committed; marks lost with a group that could not be committed are
  // said (the journal keeps them for the next run).
  const Status committed = marks.finish();
  report.marked = marks.marked();
  if (const Status closed = marking.close(); !committed.ok() || !closed.ok())
    walked = give_up(fmt::format("***** VENDAS NAO MARCADAS COMO EXPORTADAS (STATUS {}) *****",
                                 (committed.ok() ? closed : committed).str()));
  report.lines = outbox.lines_published();
  report.done = walked;
  return report;
}

// The sale's items from item "000" on, up to the first of another sale; the cancelled
// ones are passed over.
Status SalesPass::read_items(IndexedFile& autoite, std::string_view sale, SalesReport& report) {
  items_.clear();
  std::string item = layouts::autoite::layout().initial;
  kAuiVenda.copy(item, kAucVenda.in(sale));
  make_last_plain(kAuiVenda.in(item));
  kAuiItem.put(item, "000");
  Status st = autoite.start(item);
  if (st == records::kNotFound) return records::kOk;
  if (!st.ok()) return st;
  const Decimal sale_number = number(kAucVenda.in(sale));
  for (;;) {
    st = wait_out_lock([&] { return autoite.read_next(item); }, [this] { busy(); });
    if (st == records::kEnd) return records::kOk;
    if (!st.ok()) return st;
    autoite.release();
    ++report.items;
    const std::string_view read = item;
    if (number(kAuiVenda.in(read)) != sale_number) return records::kOk;
    if (kAuiCancelado.in(read) == "S") continue;
    items_.push_back(item);
  }
}

OutboxWriter::Record& SalesPass::next_line() {
  if (line_count_ == lines_.size()) lines_.emplace_back();
  return lines_[line_count_++];
}

// The sale's lines in their order: AUTOCOM, AUTOPAG, AUTOIMP, AUTOITE.
void SalesPass::build_lines(std::string_view codiemp, std::string_view sale) {
  line_count_ = 0;
  autocom_record(next_line(), codiemp, sale);
  for (const PaymentSlot& slot : payment_slots())
    if (!read_zoned(slot.amount.in(sale), 0).zero()) autopag_record(next_line(), codiemp, sale, slot);
  summary_.reset();
  for (const std::string& item : items_) {
    if (summary_.add(item)) continue;
    program_.runtime.message_box(padded(cp1252(kTooManyRates), kMessageWidth));
    break;
  }
  for (const TaxEntry& entry : summary_.entries())
    if (entry.base != 0) autoimp_record(next_line(), codiemp, sale, entry);
  for (const std::string& item : items_) autoite_record(next_line(), codiemp, item);
}

}  // namespace qir::sales
