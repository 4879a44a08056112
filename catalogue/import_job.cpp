#include "catalogue/import_job.h"

#include <fmt/format.h>

#include "common/batch_file.h"
#include "common/text.h"
#include "common/places.h"
#include "layouts/paramet.h"
#include "platform/command.h"
#include "common/settings.h"
#include "platform/records/byte_file.h"

namespace qir::catalogue {

using namespace layouts;

using records::OpenMode;
using paramet::kParChave;
using paramet::kParCodiemp;

CatalogueImport::CatalogueImport(platform::Paths paths, std::string host, int batch_wait_seconds, ImportOptions options,
                                 RunCommand run_command, Console console, Console diagnostic)
    : paths_(std::move(paths)),
      host_(std::move(host)),
      batch_wait_seconds_(batch_wait_seconds),
      options_(options),
      run_command_(std::move(run_command)),
      console_(std::move(console)),
      diagnostic_(std::move(diagnostic)),
      work_(paths_) {
  if (auto p = paths_.host(paramet::layout().path)) paramet_.emplace(*p, paramet::layout().attributes);
}

CatalogueImport::~CatalogueImport() { close_files(); }

RunReport CatalogueImport::run(const Field<10>& chamada) {
  RunReport report;
  // 1. A first look at each work file (a file with other attributes fails its update
  //    open below and gives the run up).
  work_.open_all(OpenMode::kInput);
  work_.close_all();
  // 2-5. Open the parameter file and the work files, read the company code.
  const bool opened = open_files();
  const std::optional<std::string> code = read_company_code();
  // 6. Give up, or download and walk.
  if (!opened || !code || !valid_company_code(*code) || !valid_host(host_) ||
      !batch_line_fits(host_)) {
    console_(kOpenFailure);
    say_why_given_up(code);
    return report;
  }
  download_and_walk(chamada, *code, report);
  return report;
}

bool CatalogueImport::open_files() {
  const bool paramet = paramet_ && paramet_->open(OpenMode::kInput).ok();
  const bool work = work_.open_all(OpenMode::kUpdate);
  return paramet && work;
}

// After the open check failed: one diagnostic for each cause (a file that did not
// open, the parameter record not read, a company code or host that cannot be trusted).
void CatalogueImport::say_why_given_up(const std::optional<std::string>& code) {
  const std::string& par_path = paramet::layout().path;
  OpenFailures why;
  if (!paramet_) {
    why.add(par_path, records::kFileMissing, records::OpenProblem{});
  } else if (!paramet_->is_open()) {
    why.add(par_path, paramet_->status(), paramet_->open_problem());
  } else if (!code) {
    why.add_line(cp1252(fmt::format("Registro de parâmetros de {} não lido (status {}) !!!", par_path,
                                    par_status_.str())));
  }
  work_.open_failures(why);
  if (code && !valid_company_code(*code))
    why.add_line(cp1252("Código de empresa inválido no registro de parâmetros !!!"));
  if (!valid_host(host_) || !batch_line_fits(host_)) why.add_line(cp1252("Servidor inválido nas configurações !!!"));
  for (const std::string& line : why.lines()) diagnostic_(line);
}

std::optional<std::string> CatalogueImport::read_company_code() {
  if (!paramet_ || !paramet_->is_open()) return std::nullopt;
  std::string area = paramet::layout().initial;
  kParChave.put(area, paramet::kRecordKey);
  const records::Status st = paramet_->read(area);
  par_status_ = st;
  paramet_->release();
  if (!st.ok()) return std::nullopt;
  return std::string(kParCodiemp.in(std::string_view(area)));
}

void CatalogueImport::download_and_walk(const Field<10>& chamada, const std::string& code, RunReport& report) {
  // 1. The batch file: one 300-character line, held until its run has ended.
  BatchFile batch(paths_, places::kCatalogueBatch);
  const std::string line = batch_line(chamada, host_, code);
  std::string why;
  // 2. Empty the reply file, so that no run imports the reply of an earlier one. A
  //    batch file that does not hold this run's line, or a reply that could not be
  //    emptied, must not be used.
  const bool written = batch.write(line, batch_wait_seconds_, &why, stopping_);
  const bool stopped = !written && stopping_ && stopping_();
  if (!stopped && (!written || !empty_reply())) {
    console_(kTempFailure);
    report.end = RunEnd::kNotWritten;
    return;
  }
  if (line.find_first_not_of(' ') == std::string::npos) {
    report.end = RunEnd::kNotRequested;
    return;
  }
  // 3. Run it (a stop that ended the wait for the batch file: not started).
  const int rc = stopped ? platform::CommandRunner::kStopped : run_command_(batch.command());
  batch.release();
  if (rc != 0) {
    diagnostic_(
        fmt::format("***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO {}: {}) *****", rc, platform::exit_meaning(rc)));
    report.end = RunEnd::kDownloadFailed;
    return;
  }
  // 4. Walk the reply.
  report.end = RunEnd::kWalked;
  if (auto reply = paths_.host(places::kCatalogueReply)) report.walk = walk_reply(*reply, work_, options_, console_, diagnostic_, busy_);
  // 5. Commit what the walk changed; what could not be committed is said.
  if (!records::flush_point().ok()) {
    console_(kCommitFailure);
    report.end = RunEnd::kNotCommitted;
  }
}

bool CatalogueImport::empty_reply() {
  const auto reply = paths_.host(places::kCatalogueReply);
  if (!reply) return false;
  records::ByteFile arqres(*reply);
  return arqres.open(OpenMode::kOutput).ok() && arqres.close().ok();
}

void CatalogueImport::close_files() {
  if (paramet_ && paramet_->is_open()) paramet_->close();
  work_.close_all();
}

}  // namespace qir::catalogue
