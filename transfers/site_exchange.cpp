/*
 * Builds the wget lines of a job's site exchange and runs each through the batch file. download
 * first deletes the old reply, then runs its line; any exit code but 0 counts as no reply. post
 * may delete the reply first, chooses the wget program by edition and settings, and runs its line.
 * Both go through run_line, which makes the temporary folder, writes the batch file, runs it and
 * releases it. A stop can end run_line's wait for the batch file. The base address is worked out
 * again from the program's settings on each call.
 */
#include "transfers/site_exchange.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "common/batch_file.h"
#include "common/places.h"
#include "platform/command.h"
#include "platform/folders.h"
#include "platform/forms/runtime.h"
#include "platform/records/byte_file.h"
#include "transfers/job_frame.h"

namespace qir::transfers {
namespace {

// Starts with a blank so that it can follow the closing quote of the address directly in both line
// shapes.
const std::string kOutput =
    fmt::format(" --output-document={} --no-cache --no-check-certificate", places::kExchangeReply);
const std::string kDeleteReply = fmt::format("CMD.EXE /C DEL {} /Q", places::kExchangeReply);
const std::string kRunBatch = fmt::format("CMD.EXE /C {}", places::kExchangeBatchRun);

// A line longer than kBatchLineWidth gives nothing rather than a cut line, so a truncated address
// is never run. A shorter line is padded to exactly that width: a 150-character line gains 350
// blanks.
std::optional<std::string> fitted(const std::string& line) {
  if (line.size() > kBatchLineWidth) return std::nullopt;
  return padded(line, kBatchLineWidth);
}

}  // namespace

// The transfers exchange deletes the reply before its post-back and uses the older wget in
// kValmera; the entries exchange does neither.
const ExchangeSettings kTransfersExchange{"GET_TRANSF.php", "WRT_TRANSF.php", places::kTransfersReturn, true, true};
const ExchangeSettings kEntriesExchange{"GET_ENTRADA.php", "WRT_ENTRADA.php", places::kEntriesReturn, false, false};

std::string base_address(const Settings& settings, Edition edition, const Field<10>& ambiente) {
  const bool tornavi = edition == Edition::kTornavi;
  // The field comparison is exact and case-sensitive: "TESTE" with trailing blanks matches, while
  // "teste" or "TESTEX" falls through to the client's host.
  if (ambiente == "TESTE")
    return fmt::format("http://{}:59000/Fontes_php/{}/", settings.maker_host, tornavi ? "Tornavi" : "Valmera");
  return fmt::format("http://{}/", tornavi ? settings.tornavi_host : settings.valmera_host);
}

std::optional<std::string> download_line(std::string_view base, std::string_view endpoint, std::string_view code) {
  // The code goes in unescaped inside the quoted address; requestable_code is the check that keeps
  // it to letters, digits and blanks.
  return fitted(fmt::format("{} \"{}{}?CODIEMP={}\"{}", places::kWget, base, endpoint, code, kOutput));
}

std::optional<std::string> post_line(std::string_view program, std::string_view file, std::string_view base,
                                     std::string_view endpoint) {
  return fitted(fmt::format("{} --post-file {} \"{}{}\"{}", program, file, base, endpoint, kOutput));
}

// An empty code passes, since all_of holds on no bytes. The unsigned char cast keeps bytes above
// 127, such as 0xE9, a valid argument to isalnum.
bool requestable_code(std::string_view code) {
  return std::all_of(code.begin(), code.end(),
                     [](char c) { return c == ' ' || std::isalnum(static_cast<unsigned char>(c)); });
}

SiteExchange::SiteExchange(JobFrame& window, const ExchangeSettings& settings) : window_(window), s_(settings) {}

std::filesystem::path SiteExchange::reply_file() const {
  return window_.program().paths.host(places::kExchangeReply).value();
}

std::string SiteExchange::base() const {
  const Program& p = window_.program();
  return base_address(p.settings, p.edition, p.common.w_ambiente);
}

bool SiteExchange::download(std::string_view code) {
  // The delete has to succeed first, or a reply left by an earlier request could be read as this
  // request's answer.
  if (!delete_reply()) {
    window_.say("{}: {} não foi apagado: pedido não feito", s_.download, places::kExchangeReply);
    return false;
  }
  int rc = 0;
  // run_line has already said why when it returns false. A stop returns true with kStopped as rc,
  // which the diagnostic below then reports.
  if (!run_line(download_line(base(), s_.download, code), s_.download, &rc)) return false;
  if (rc != 0) {
    window_.diagnose("{}: o pedido terminou com o retorno {}: a resposta não é lida", s_.download, rc);
    return false;
  }
  return true;
}

bool SiteExchange::post() {
  // Its result is ignored here because the post-back's reply is never read.
  if (s_.delete_before_post) delete_reply();
  const bool older = s_.older_wget_in_valmera && window_.program().edition == Edition::kValmera;
  int rc = 0;
  if (!run_line(post_line(older ? places::kWget1114 : places::kWget, s_.posted_file, base(), s_.post), s_.post, &rc))
    return false;
  if (rc != 0) {
    window_.diagnose("{}: o envio de {} terminou com o retorno {}", s_.post, s_.posted_file, rc);
    return false;
  }
  return true;
}

// Runs the DEL of the reply file; true when the file is gone afterwards.
bool SiteExchange::delete_reply() {
  // The command's own result is not used; success is judged by whether the reply file can still be
  // opened afterwards.
  window_.runtime().run_command(padded(kDeleteReply, kCommandWidth));
  records::ByteFile reply(reply_file());
  const records::Status st = reply.open(records::OpenMode::kInput);
  if (st == records::kFileMissing) return true;  // anything else at its name is not gone
  if (st.ok()) reply.close();
  return false;
}

// Writes `line` into COMANDO.BAT and runs it; false, with a console line, when it could
// not be run.
bool SiteExchange::run_line(const std::optional<std::string>& line, std::string_view request, int* exit_code) {
  const platform::Paths& paths = window_.program().paths;
  if (!line) {
    window_.say("{}: a linha do pedido passa de {} caracteres: pedido não feito", request, kBatchLineWidth);
    return false;
  }
  std::string why;
  const auto batch_host = paths.host(places::kExchangeBatch);
  // A path that has no host form leaves `why` empty in the console line.
  if (!batch_host || !platform::make_folder(batch_host->parent_path(), &why)) {
    window_.say("{}: pasta {} não criada ({}): pedido não feito", request, places::kTempFolder, why);
    return false;
  }
  // The wait for a batch file that another program's run holds ends with a stop: the
  // request fails as one that the stop kept from starting.
  BatchFile batch(paths, places::kExchangeBatch);
  forms::Runtime& runtime = window_.runtime();
  // The wait is bounded by batch_wait_seconds and polls runtime.interrupted, so a stop ends it
  // early.
  if (!batch.write(*line, batch_wait_seconds(window_.program().settings), &why,
                   [&runtime] { return runtime.interrupted(); })) {
    // A stop is returned as success with kStopped as the exit code, so callers handle it like a
    // command that ended badly.
    if (runtime.interrupted()) {
      *exit_code = platform::CommandRunner::kStopped;
      return true;
    }
    window_.say("{}: arquivo {} não gravado ({}): pedido não feito", request, places::kExchangeBatch, why);
    return false;
  }
  *exit_code = window_.runtime().run_command(padded(kRunBatch, kCommandWidth));
  // Released only after the command has finished, so another run cannot rewrite the line while it
  // runs; the line itself stays in the file.
  batch.release();
  return true;
}

}  // namespace qir::transfers
