// The catalogue import: 01-PROC-IMP, the work of the window 01-IMPORTAR.
//
// One run opens the store files, reads the company code from the parameter record,
// has GNU Wget fetch the catalogue from GET_SITE.php on the client's own server into
// C:\VornelInformatica\Temp\ARQRES.TXT through the batch file Vornel_SITE.bat, and walks
// the reply into the store files. A run that cannot open its files, read the parameter
// record, or trust the company code or the host gives up with the console line
// "***** ERRO NA ABERTURA DOS ARQUIVOS *****", its only console line, and one diagnostic
// for each cause (each file that did not open, with why); so does one that cannot write the batch file (held, under its lock, until its run has
// ended) or empty the reply file. A download whose command ends with an exit code other
// than 0 imports nothing, with a diagnostic (no console line). The walk's changes are
// committed at its end; a group of them that could not be committed (the walk stops at
// the first record that meets it) gives one console line, and the next run imports the
// whole catalogue again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/batch_line.h"
#include "catalogue/record_kinds.h"
#include "catalogue/reply_reader.h"
#include "catalogue/work_files.h"
#include "common/field.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::catalogue {

// Runs a command line ("CMD.EXE /C ...") and returns its exit code.
using RunCommand = std::function<int(std::string_view command)>;

inline constexpr std::string_view kOpenFailure = "***** ERRO NA ABERTURA DOS ARQUIVOS *****";
inline constexpr std::string_view kTempFailure = "***** ERRO NA GRAVACAO DOS ARQUIVOS TEMPORARIOS *****";
// The store files' changes could not all be committed (a full disk, a failing device):
// the next run downloads the catalogue again.
inline constexpr std::string_view kCommitFailure = "***** ERRO NA GRAVACAO DOS ARQUIVOS: CATALOGO NAO GRAVADO *****";

// How one run ended.
enum class RunEnd {
  kGivenUp,         // open check failed: console line, nothing downloaded
  kNotWritten,      // the reply could not be emptied or the batch file written: nothing run
  kNotRequested,    // W-CHAMADA names no download: nothing imported
  kDownloadFailed,  // wget ended with an exit code other than 0: nothing imported
  kWalked,          // the reply was walked
  kNotCommitted,    // the reply was walked, but not all its changes reached the store files
};

struct RunReport {
  RunEnd end = RunEnd::kGivenUp;
  WalkSummary walk;
};

class CatalogueImport {
 public:
  // `paths` places the Windows paths; `host` is the client's own server (a setting of
  // the edition); `batch_wait_seconds` how long to wait for a batch file that another
  // program holds; `options` the edition's handling of product codes.
  // `console` takes the console lines, `diagnostic` our own diagnostics (which file did
  // not open, and why; a failed download; a reply without its end).
  CatalogueImport(platform::Paths paths, std::string host, int batch_wait_seconds, ImportOptions options,
                  RunCommand run_command, Console console, Console diagnostic);
  ~CatalogueImport();

  // Called once a record while the reply is walked (the window's busy moments).
  void set_busy(std::function<void()> busy) { busy_ = std::move(busy); }
  // Asked while the run waits for a batch file that another program's run holds: once
  // it says true (the program stops), the wait ends, and the download fails as one that
  // the stop kept from starting.
  void set_stopping(std::function<bool()> stopping) { stopping_ = std::move(stopping); }

  // One run for W-CHAMADA `chamada`. The store files stay open until close_files().
  RunReport run(const Field<10>& chamada);

  // The closed event: closes the parameter file and the work files.
  void close_files();

 private:
  bool open_files();
  void say_why_given_up(const std::optional<std::string>& code);
  std::optional<std::string> read_company_code();
  void download_and_walk(const Field<10>& chamada, const std::string& code, RunReport& report);
  // Makes the reply file empty; false when it cannot be.
  bool empty_reply();

  platform::Paths paths_;
  std::string host_;
  int batch_wait_seconds_;
  ImportOptions options_;
  RunCommand run_command_;
  Console console_;
  Console diagnostic_;
  std::function<void()> busy_;
  std::function<bool()> stopping_;
  WorkFiles work_;
  records::Status par_status_;  // the parameter record's last read
  std::optional<records::IndexedFile> paramet_;
};

}  // namespace qir::catalogue
