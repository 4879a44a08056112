// The site exchange of the transfers and goods-entries jobs.
//
// Each run makes two requests of the site, each one line of the batch file COMANDO.BAT
// that starts GNU Wget, run as "CMD.EXE /C C:\VornelInformatica\Temp\COMANDO.bat":
//
//   download   at the run's start: "DEL RESPOSTA.TXT /Q", then the download line; wget
//              writes the site's answer into RESPOSTA.TXT, which the reply reader reads
//   post-back  at its end: (transfers only) "DEL RESPOSTA.TXT /Q", then the post-back
//              line, which posts the run's results; its answer lands in RESPOSTA.TXT
//              and is not read
//
// The batch lines, 500 characters, blank-padded:
//
//   \VornelInformatica\Qir\WGET "<base>GET_TRANSF.php?CODIEMP=<code>" <output>
//   <wget> --post-file C:\VornelInformatica\Temp\RETORNO.TXT "<base>WRT_TRANSF.php" <output>
//
// where <output> is "--output-document=C:\VornelInformatica\Temp\RESPOSTA.TXT --no-cache
// --no-check-certificate", <code> the three bytes of the company code as stored, and
// <wget> \VornelInformatica\Qir\WGET, or WGET_1_11_4 for the transfers' post-back in
// edition A. The base address: W-AMBIENTE holding exactly "TESTE" and five blanks asks
// the maker's server, "http://<maker-host>:59000/Fontes_php/<Tornavi or Valmera>/";
// any other value the client's own server, "http://<host>/".
//
// Beyond the job of old: a missing temporary folder is made (its mode from the umask, as every folder); a batch
// file that could not be written whole, or a line that would not fit, is not run (the
// file's old line would make an old request again); a RESPOSTA.TXT that outlived the
// DEL, or a download whose command did not end with exit code 0, counts as no reply; a
// post-back whose command did not end with 0 is reported. Each says so in a console line,
// but a command's exit code, which is said among our own diagnostics (standard error).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/field.h"
#include "common/program.h"
#include "common/settings.h"

namespace qir::transfers {

class JobFrame;

// What differs between the two jobs' exchanges.
struct ExchangeSettings {
  std::string_view download;      // the download endpoint
  std::string_view post;          // the post-back endpoint
  std::string_view posted_file;   // the file that the post-back sends
  bool delete_before_post;        // RESPOSTA.TXT deleted before the post-back
  bool older_wget_in_valmera;     // edition A posts with WGET_1_11_4
};

extern const ExchangeSettings kTransfersExchange;
extern const ExchangeSettings kEntriesExchange;

inline constexpr std::size_t kBatchLineWidth = 500;

// The base address of the requests, chosen by `ambiente` (W-AMBIENTE).
std::string base_address(const Settings& settings, Edition edition, const Field<10>& ambiente);

// The download line for `endpoint` and the company code `code`, 500 characters; nothing
// when it would not fit.
std::optional<std::string> download_line(std::string_view base, std::string_view endpoint, std::string_view code);

// The post-back line that posts `file` to `endpoint` with the wget program `program`,
// 500 characters; nothing when it would not fit.
std::optional<std::string> post_line(std::string_view program, std::string_view file, std::string_view base,
                                     std::string_view endpoint);

// True for a company code whose bytes may enter a request: letters, digits, blanks.
bool requestable_code(std::string_view code);

class SiteExchange {
 public:
  SiteExchange(JobFrame& window, const ExchangeSettings& settings);

  // The download exchange for the company code `code`. True when RESPOSTA.TXT now holds
  // the site's answer to this request; false, with a console line (a diagnostic for an
  // exit code other than 0), when what it holds (if anything) may not be read.
  bool download(std::string_view code);

  // The post-back exchange. True when its command ended with exit code 0; false, with a
  // console line (a diagnostic for the exit code), otherwise.
  bool post();

  // Where RESPOSTA.TXT lies on the host.
  std::filesystem::path reply_file() const;

 private:
  bool delete_reply();
  bool run_line(const std::optional<std::string>& line, std::string_view request, int* exit_code);
  std::string base() const;

  JobFrame& window_;
  const ExchangeSettings& s_;
};

}  // namespace qir::transfers
