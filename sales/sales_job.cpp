#include "sales/sales_job.h"

#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "layouts/histmov.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"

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

bool opened(std::optional<IndexedFile>& file, OpenMode mode) { return file && file->open(mode).ok(); }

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
    return report;
  }
  report.given_up = false;
  // 6. The passes.
  const bool history = !edition_.sales_pass || chamada == "VENDASG" || chamada == "F8";
  if (history) report.history = history_.run(base_date, *codiemp, *produto_, *histmov_, datini_);
  if (edition_.sales_pass) report.sales = sales_.run(chamada, datini_, *codiemp, *autocom_, *autoite_);
  return report;
}

bool SalesExport::open_files() {
  bool all = opened(paramet_, OpenMode::kInput);
  all = opened(produto_, OpenMode::kInput) && all;
  if (edition_.sales_pass) {
    all = opened(autocom_, OpenMode::kUpdate) && all;
    all = opened(autoite_, OpenMode::kInput) && all;
  }
  return opened(histmov_, OpenMode::kUpdate) && all;
}

std::optional<std::string> SalesExport::read_company_code() {
  using namespace layouts::paramet;
  std::string area = layout().initial;
  kParChave.put(area, kRecordKey);
  const records::Status st = paramet_->read(area);
  paramet_->release();
  if (!st.ok()) return std::nullopt;
  return std::string(kParCodiemp.in(std::string_view(area)));
}

void SalesExport::close_files() {
  for (auto* file : {&produto_, &autocom_, &autoite_, &histmov_})
    if (*file && (*file)->is_open()) (*file)->close();
}

}  // namespace qir::sales
