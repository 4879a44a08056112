#include "sales/history_pass.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "common/lock_wait.h"
#include "common/open_failure.h"
#include "common/places.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/produto.h"
#include "platform/file_removal.h"
#include "sales/arqsor.h"
#include "sales/movement_sums.h"
#include "sales/outbox_records.h"
#include "sales/record_mark.h"
#include "sales/sent_marks.h"
#include "sales/start_date.h"

namespace qir::sales {
namespace {

using records::IndexedFile;
using records::Status;
using namespace layouts::histmov;
using layouts::produto::kProCodigo;
using namespace arqsor;

constexpr char kSent = 'S';  // HIS-ENVIADO of a summed movement

std::string read_failure(std::string_view file, Status st) {
  return fmt::format("***** ERRO NA LEITURA DE {} (STATUS {}) *****", file, st.str());
}
std::string work_failure(Status st) {
  return fmt::format("***** ERRO NO ARQUIVO DE TRABALHO ARQSOR (STATUS {}) *****", st.str());
}

// The sums of one product and day. The movements of a product and day come one after
// the other, so their sums stay here while they come, and go to ARQSOR when another
// product or day comes (a product and day met again continues from what ARQSOR holds).
class CurrentSums {
 public:
  // The sums of the company `codiemp` (PAR-CODIEMP; SOR-CODIEMP gets its last
  // character as a plain digit).
  CurrentSums(IndexedFile& arqsor, std::string_view codiemp) : arqsor_(arqsor), codiemp_(codiemp) {
    make_last_plain(codiemp_.span());
  }

  // Makes the sums of `product` and `date` current, storing the ones current before.
  Status take(std::string_view product, std::string_view date) {
    if (current_ && kSorProduto.in(key()) == product && kSorData.in(key()) == date) return records::kOk;
    if (Status st = store(); !st.ok()) return st;
    sor_ = std::string(kLength, '0');
    kSorProduto.put(sor_, product);
    kSorData.put(sor_, date);
    Status st = arqsor_.read(sor_);
    fresh_ = st == records::kNotFound;
    if (fresh_) {
      kSorCodiemp.put(sor_, codiemp_.view());
      st = records::kOk;
    }
    current_ = st.ok();
    return st;
  }
  std::string& record() { return sor_; }
  std::string_view key() const { return kSorChave.in(std::string_view(sor_)); }

  // Writes the current sums into ARQSOR.
  Status store() {
    if (!current_) return records::kOk;
    current_ = false;
    return fresh_ ? arqsor_.write(sor_) : arqsor_.rewrite(sor_);
  }

 private:
  IndexedFile& arqsor_;
  Field<3> codiemp_;
  std::string sor_;
  bool current_ = false, fresh_ = false;
};

}  // namespace

HistoryPass::HistoryPass(Program& program) : program_(program), edition_(sales_edition(program.edition)) {}

bool HistoryPass::give_up(std::string_view line) {
  program_.runtime.console_line(line);
  return false;
}

HistoryReport HistoryPass::run(std::string_view base_date, std::string_view codiemp, IndexedFile& produto,
                               IndexedFile& histmov, Field<8>& datini, MarksJournal& journal) {
  HistoryReport report;
  summed_.clear();
  // 1. The start date.
  const auto start = start_date(base_date, edition_.look_back_days);
  if (!start) {
    give_up(fmt::format("***** DATA BASE INVALIDA ({}) *****", base_date));
    return report;
  }
  datini = *start;
  // 2. The work file, empty.
  const auto work_path = program_.paths.host(arqsor::layout().path);
  if (!work_path) {
    give_up(work_failure(records::kNoPermission));
    return report;
  }
  IndexedFile arqsor(*work_path, arqsor::layout().attributes);
  if (!open_work_file(arqsor)) return report;
  // 3. The sums; 4-5. the lines and the marks.
  const bool summed = sum_movements(codiemp, produto, histmov, arqsor, datini, report);
  report.done = summed && write_lines(arqsor, histmov, journal, report);
  arqsor.close();
  summed_.clear();
  return report;
}

// The work file is made anew at every pass (removed, then created): whatever an earlier
// pass left (a file half made on a full disk or by a power cut, a file of other
// attributes) cannot stop this one.
bool HistoryPass::open_work_file(IndexedFile& arqsor) {
  program_.runtime.create_folder(places::kTempFolder);
  std::string why;  // a file that cannot be removed fails the open below, which says so
  platform::remove_plain_file(arqsor.path(), &why);
  Status st = arqsor.open(records::OpenMode::kOutput);
  if (st.ok()) st = arqsor.close();
  if (st.ok()) st = arqsor.open(records::OpenMode::kUpdate);
  if (st.ok()) return true;
  give_up(work_failure(st));
  // Why, when the record files can say it (a full disk, a damaged file).
  if (arqsor.open_problem().kind != records::OpenProblem::Kind::kNone)
    program_.runtime.diagnostic_line(open_failure_line(arqsor::layout().path, st, arqsor.open_problem()));
  return false;
}

bool HistoryPass::sum_movements(std::string_view codiemp, IndexedFile& produto, IndexedFile& histmov,
                                IndexedFile& arqsor, const Field<8>& datini, HistoryReport& report) {
  CurrentSums sums(arqsor, codiemp);
  std::string pro(produto.attributes().record_length, ' ');
  std::string his = layouts::histmov::layout().initial;
  for (;;) {
    Status st = wait_out_lock([&] { return produto.read_next(pro); }, [this] { busy(); });
    if (st == records::kEnd) break;
    if (!st.ok()) return give_up(read_failure("PRODUTO", st));
    produto.release();
    busy();
    ++report.products;
    const std::string_view code = kProCodigo.in(std::string_view(pro));
    const Decimal product_number = read_zoned(code, 0, false);
    kHisProduto.put(his, code);
    kHisData.put(his, datini.view());
    kHisHora.put(his, "0000");
    kHisSeq.put(his, "000");
    st = histmov.start(his);
    if (st == records::kNotFound) continue;
    if (!st.ok()) return give_up(read_failure("HISTMOV", st));
    for (;;) {
      st = wait_out_lock([&] { return histmov.read_next(his); }, [this] { busy(); });
      if (st == records::kEnd) break;
      if (!st.ok()) return give_up(read_failure("HISTMOV", st));
      histmov.release();
      ++report.movements;
      const std::string_view movement = his;
      if (read_zoned(kHisProduto.in(movement), 0, false) != product_number) break;
      if (!sales::summed(movement, edition_)) continue;
      if (st = sums.take(code, kHisData.in(movement)); !st.ok()) return give_up(work_failure(st));
      add_movement(sums.record(), movement);
      ++report.summed;
      if (edition_.sent_mark)
        summed_.push_back({std::string(sums.key()), std::string(kHisChave.in(movement)),
                           image_check(movement, layouts::histmov::layout().name)});
    }
  }
  const Status st = sums.store();
  return st.ok() || give_up(work_failure(st));
}

bool HistoryPass::write_lines(IndexedFile& arqsor, IndexedFile& histmov, MarksJournal& journal,
                              HistoryReport& report) {
  OutboxWriter& outbox = program_.outbox();
  std::string why;
  // 12-13. The outbox file, opened before the work file is read.
  outbox.take_date_from_clock();
  if (!outbox.open(&why)) return give_up(fmt::format("***** VENDAS NAO GERADAS: {} *****", why));

  // The movements come in the order of their sums' keys (product, then day), unless a
  // product code was found again in another spelling of its digits.
  auto by_sums = [](const Summed& a, const Summed& b) { return a.sums_key < b.sums_key; };
  if (!std::is_sorted(summed_.begin(), summed_.end(), by_sums)) std::stable_sort(summed_.begin(), summed_.end(), by_sums);
  auto next_summed = summed_.begin();
  std::optional<SentMarks> marks;
  if (edition_.sent_mark)
    marks.emplace(program_, journal, histmov, layouts::histmov::layout().name, kHisEnviado, kSent,
                  ChangedSinceRead::kLeft);
  Status mark_failure = records::kOk;
  auto mark_published = [&] {
    if (!marks) return;
    for (const auto& [key, st] : marks->mark_published())
      if (mark_failure.ok()) mark_failure = st;
  };

  // 14-15. One VENDAS line per product and day.
  std::string sor(kLength, ' ');
  Status st = arqsor.start(sor);
  bool written = st.ok() || st == records::kNotFound || give_up(work_failure(st));
  while (written && st.ok()) {
    st = arqsor.read_next(sor);
    if (st == records::kEnd) break;
    if (!st.ok()) {
      written = give_up(work_failure(st));
      break;
    }
    vendas_record(outbox.record(), sor);
    if (!outbox.write_line(&why)) {
      written = give_up(fmt::format("***** VENDAS NAO GERADAS: {} *****", why));
      break;
    }
    const std::string_view key = kSorChave.in(std::string_view(sor));
    while (next_summed != summed_.end() && next_summed->sums_key <= key) {
      if (next_summed->sums_key == key && marks) marks->add(std::move(next_summed->key), next_summed->image);
      ++next_summed;
    }
    mark_published();
  }
  // 16. Close: the last file is published, and its movements marked.
  if (!outbox.close(&why) && written) written = give_up(fmt::format("***** VENDAS NAO GERADAS: {} *****", why));
  mark_published();
  report.lines = outbox.lines_published();
  // The marks are committed now, not when the window closes the file, so that marks
  // lost with a group that could not be committed are said (the journal keeps them
  // for the next run).
  if (marks) {
    const Status committed = marks->finish();
    report.marked = marks->marked();
    if (mark_failure.ok()) mark_failure = committed;
  }
  if (!mark_failure.ok())
    give_up(fmt::format("***** MOVIMENTOS NAO MARCADOS COMO ENVIADOS (STATUS {}) *****", mark_failure.str()));
  return written;
}

}  // namespace qir::sales
