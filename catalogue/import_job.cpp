#include "catalogue/import_job.h"

#include <filesystem>

#include <fmt/format.h>

#include "layouts/paramet.h"
#include "common/settings.h"
#include "platform/records/byte_file.h"
#include "platform/records/line_file.h"

namespace qir::catalogue {

using namespace layouts;

using records::OpenMode;
using paramet::kParChave;
using paramet::kParCodiemp;

CatalogueImport::CatalogueImport(platform::Paths paths, std::string host, ImportOptions options, RunCommand run_command,
                                 Console console)
    : paths_(std::move(paths)),
      host_(std::move(host)),
      options_(options),
      run_command_(std::move(run_command)),
      console_(std::move(console)),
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

std::optional<std::string> CatalogueImport::read_company_code() {
  if (!paramet_ || !paramet_->is_open()) return std::nullopt;
  std::string area = paramet::layout().initial;
  kParChave.put(area, paramet::kRecordKey);
  const records::Status st = paramet_->read(area);
  paramet_->release();
  if (!st.ok()) return std::nullopt;
  return std::string(kParCodiemp.in(std::string_view(area)));
}

void CatalogueImport::download_and_walk(const Field<10>& chamada, const std::string& code, RunReport& report) {
  const auto reply = paths_.host(places::kCatalogueReply);
  // 1. Empty the reply file, so that no run imports the reply of an earlier one.
  bool written = false;
  if (reply) {
    std::error_code ec;
    std::filesystem::create_directories(reply->parent_path(), ec);  // a fresh PC has no Temp folder yet
    records::ByteFile arqres(*reply);
    written = arqres.open(OpenMode::kOutput).ok() && arqres.close().ok();
  }
  // 2. The batch file: one 300-character line.
  const std::string line = batch_line(chamada, host_, code);
  if (auto batch = paths_.host(places::kCatalogueBatch); batch && written) {
    records::LineFile arqcmd(*batch);
    written = arqcmd.open(OpenMode::kOutput).ok() && arqcmd.write(line).ok() && arqcmd.close().ok();
  } else {
    written = false;
  }
  // A reply that could not be emptied, or a batch file that does not hold this run's
  // line, must not be used.
  if (!written) {
    console_(kTempFailure);
    report.end = RunEnd::kNotWritten;
    return;
  }
  if (line.find_first_not_of(' ') == std::string::npos) {
    report.end = RunEnd::kNotRequested;
    return;
  }
  // 3. Run it.
  records::flush_point();
  const int rc = run_command_(kRunCommand);
  if (rc != 0) {
    console_(fmt::format("***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO {}) *****", rc));
    report.end = RunEnd::kDownloadFailed;
    return;
  }
  // 4. Walk the reply.
  report.end = RunEnd::kWalked;
  if (reply) report.walk = walk_reply(*reply, work_, options_, console_);
  // 5. Commit what the walk changed; what could not be committed is said.
  if (!records::flush_point().ok()) {
    console_(kCommitFailure);
    report.end = RunEnd::kNotCommitted;
  }
}

void CatalogueImport::close_files() {
  if (paramet_ && paramet_->is_open()) paramet_->close();
  work_.close_all();
}

}  // namespace qir::catalogue
