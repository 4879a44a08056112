#include "sales/sales_job.h"

#include <fmt/format.h>

#include "common/open_failure.h"
#include "common/text.h"
#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "layouts/histmov.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "sales/sent_marks.h"

namespace qir::sales {
namespace {

using records::IndexedFile;
using records::OpenMode;

// The store file of `layout` under the program's root; nothing when its path is refused.
std::optional<IndexedFile>& place(std::optional<IndexedFile>& file, const Program& program,
                                  const layouts::Layout& layout) {
  if (auto p = program.paths.host(layout.path)) file.emplace(*p, layout.attributes);
  return file;
}

}  // namespace

SalesExport::SalesExport(Program& program)
    : program_(program), edition_(sales_edition(program.edition)), history_(program), sales_(program) {
  place(paramet_, program, layouts::paramet::layout());
  place(produto_, program, layouts::produto::layout());
  place(histmov_, program, layouts::histmov::layout());
  if (edition_.sales_pass) {
    place(autocom_, program, layouts::autocom::layout());
    place(autoite_, program, layouts::autoite::layout());
  }
}

SalesExport::~SalesExport() { close_files(); }

RunReport SalesExport::run(const Field<10>& chamada, std::string_view base_date) {
  RunReport report;
  // 2-5. Open every file (each is tried), read the company code, close PARAMET.
  const bool files = open_files();
  const std::optional<std::string> codiemp = files ? read_company_code() : std::nullopt;
  if (paramet_ && paramet_->is_open()) paramet_->close();
  if (!codiemp) {
    program_.runtime.console_line(kOpenFailure);
    for (const std::string& why : failures_.lines()) program_.runtime.diagnostic_line(why);
    return report;
  }
  report.given_up = false;
  // One export at a time on the root: the marks journal is held for every pass of the
  // run and its work file, and what a cut run left is settled before anything is read.
  MarksJournal journal(program_.paths);
  if (!open_marks_journal(program_, journal)) return report;
  // 6. The passes.
  const bool history = !edition_.sales_pass || chamada == "VENDASG" || chamada == "F8";
  if (history) report.history = history_.run(base_date, *codiemp, *produto_, *histmov_, datini_, journal);
  if (edition_.sales_pass) report.sales = sales_.run(chamada, datini_, *codiemp, *autocom_, *autoite_, journal);
  return report;
}

bool SalesExport::open_files() {
  failures_.clear();
  bool all = opened(paramet_, layouts::paramet::layout(), OpenMode::kInput);
  all = opened(produto_, layouts::produto::layout(), OpenMode::kInput) && all;
  if (edition_.sales_pass) {
    all = opened(autocom_, layouts::autocom::layout(), OpenMode::kUpdate) && all;
    all = opened(autoite_, layouts::autoite::layout(), OpenMode::kInput) && all;
  }
  return opened(histmov_, layouts::histmov::layout(), OpenMode::kUpdate) && all;
}

// Opens `file`; when it does not open, the reason waits in failures_ for the diagnostics.
bool SalesExport::opened(std::optional<IndexedFile>& file, const layouts::Layout& layout, OpenMode mode) {
  if (!file) {
    failures_.add(layout.path, records::kFileMissing, records::OpenProblem{});
    return false;
  }
  const records::Status st = file->open(mode);
  if (!st.ok()) failures_.add(layout.path, st, file->open_problem());
  return st.ok();
}

std::optional<std::string> SalesExport::read_company_code() {
  using namespace layouts::paramet;
  std::string area = layout().initial;
  kParChave.put(area, kRecordKey);
  const records::Status st = paramet_->read(area);
  paramet_->release();
  if (!st.ok()) {
    failures_.add_line(
        cp1252(fmt::format("Registro de parâmetros de {} não lido (status {}) !!!", layout().path, st.str())));
    return std::nullopt;
  }
  return std::string(kParCodiemp.in(std::string_view(area)));
}

void SalesExport::close_files() {
  for (auto* file : {&produto_, &autocom_, &autoite_, &histmov_})
    if (*file && (*file)->is_open()) (*file)->close();
}

}  // namespace qir::sales
