// Every folder and file of the system, named once, as the Windows paths that the
// programs use (`platform::Paths` places them under the root).
//
// A path without a drive lies on the current drive; the temporary files and the log
// lie on drive C whatever the current drive is. A file's path is its folder's path
// joined to its name at compile time (`join`), so a folder is spelled in one place.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace qir::places {

// The texts `parts`, one after the other, as one constant.
template <const std::string_view&... parts>
struct Joined {
  static constexpr auto kChars = [] {
    std::array<char, (parts.size() + ...)> all{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(at)), at += parts.size()), ...);
    return all;
  }();
  static constexpr std::string_view kText{kChars.data(), kChars.size()};
};
template <const std::string_view&... parts>
inline constexpr std::string_view join = Joined<parts...>::kText;

// ---- Folders.

// The store system's record files (PRODUTO.VNL, ...): current drive.
inline constexpr std::string_view kStoreFolder = "\\VornelInformatica\\QIR\\Arquivos\\";
// The outbox: the files that the upload job posts; current drive.
inline constexpr std::string_view kOutboxFolder = "\\VornelInformatica\\Sincronizar\\";
// The temporary files: batch files and the site's replies.
inline constexpr std::string_view kTempFolder = "C:\\VornelInformatica\\Temp\\";
// The log folder, spelled two ways, both kept as the system writes them: the main
// window makes it as "Logs" at its start-up, and the log writer writes its daily files
// to "LOGS" (and makes it under that name when it is missing). Windows takes the two
// for one folder, and so do the paths here (names are matched without regard to case);
// the spelling decides only the name of a folder made on a fresh PC: a monitor makes
// "Logs", the uploader, whose first act is a log line, makes "LOGS".
inline constexpr std::string_view kLogFolder = "C:\\VornelInformatica\\Logs";        // main window
inline constexpr std::string_view kLogWriterFolder = "C:\\VornelInformatica\\LOGS";  // log writer

// ---- Programs (GNU Wget, under the two names that the batch lines use; current drive).

inline constexpr std::string_view kWget = platform::kWgetProgram;
inline constexpr std::string_view kWget1114 = platform::kWgetProgram1114;

// ---- Files.

namespace name {
inline constexpr std::string_view kArqres = "ARQRES.TXT";
inline constexpr std::string_view kVornelSite = "Vornel_SITE.bat";
inline constexpr std::string_view kQirtxt = "QIRTXT.bat";
inline constexpr std::string_view kQirtxt036 = "036_QIRTXT.bat";
inline constexpr std::string_view kLogPrefix = "\\LOGCRM_";
inline constexpr std::string_view kArqsor = "ARQSOR.VNL";
inline constexpr std::string_view kComandoBat = "COMANDO.BAT";
inline constexpr std::string_view kComandoBatRun = "COMANDO.bat";
inline constexpr std::string_view kResposta = "RESPOSTA.TXT";
inline constexpr std::string_view kRetorno = "RETORNO.TXT";
inline constexpr std::string_view kRetoent = "RETOENT.TXT";
inline constexpr std::string_view kTransferJournal = "TRANSFER.JNL";
inline constexpr std::string_view kEntryJournal = "ENTRADA.JNL";
inline constexpr std::string_view kMarksJournal = "MARCAS.JNL";
inline constexpr std::string_view kTransferLock = "TRANSFER.LCK";
inline constexpr std::string_view kEntryLock = "ENTRADA.LCK";
inline constexpr std::string_view kMonitorLock = "MONITOR.LCK";
inline constexpr std::string_view kRootLocks = "TRAVAS.LCK";
inline constexpr std::string_view kDriveTxt = "Drive.Txt";
inline constexpr std::string_view kDanfe = "DANFE";
inline constexpr std::string_view kMail = "Mail";
inline constexpr std::string_view kSms = "SMS";
}  // namespace name

// The catalogue download: its batch file and the reply that wget writes.
inline constexpr std::string_view kCatalogueBatch = join<kTempFolder, name::kVornelSite>;
inline constexpr std::string_view kCatalogueReply = join<kTempFolder, name::kArqres>;
// The upload job's batch file: edition A and the uploader share QIRTXT.bat, edition B
// has its own.
inline constexpr std::string_view kUploadBatch = join<kTempFolder, name::kQirtxt>;
inline constexpr std::string_view kUploadBatchTornavi = join<kTempFolder, name::kQirtxt036>;
// The upload's reply document: a name without a folder, so wget writes it into the
// current drive's top folder, where it runs.
inline constexpr std::string_view kUploadReply = "WGET.TXT";

// The sales export's work file: the history pass's sums per product and day.
inline constexpr std::string_view kSalesWork = join<kTempFolder, name::kArqsor>;
// The site exchange of the transfers and goods-entries jobs: one batch file for every
// request of both jobs, spelled two ways as the jobs spell it (they write COMANDO.BAT
// and run COMANDO.bat: one file, since names are matched without regard to case), and
// the reply that wget writes for every request of both.
inline constexpr std::string_view kExchangeBatch = join<kTempFolder, name::kComandoBat>;
inline constexpr std::string_view kExchangeBatchRun = join<kTempFolder, name::kComandoBatRun>;
inline constexpr std::string_view kExchangeReply = join<kTempFolder, name::kResposta>;
// The files that the post-backs send: the transfers' return lines and the goods
// entries' acknowledgements.
inline constexpr std::string_view kTransfersReturn = join<kTempFolder, name::kRetorno>;
inline constexpr std::string_view kEntriesReturn = join<kTempFolder, name::kRetoent>;
// The transfers that this store has booked and whose return lines the site has not yet
// taken (the transfers job's own journal).
inline constexpr std::string_view kTransferJournal = join<kTempFolder, name::kTransferJournal>;
// The goods entry that the goods-entries job is booking (its journal).
inline constexpr std::string_view kEntriesJournal = join<kTempFolder, name::kEntryJournal>;
// The sales export's sent marks that wait for their outbox files (common/marks_journal.h).
inline constexpr std::string_view kMarksJournal = join<kTempFolder, name::kMarksJournal>;
// The run locks: a run of the transfers job, and one of the goods entries, holds its
// file's lock for its whole length, so that no second run of the job on the same root
// books the same lines or settles a run that is still going.
inline constexpr std::string_view kTransfersRunLock = join<kTempFolder, name::kTransferLock>;
inline constexpr std::string_view kEntriesRunLock = join<kTempFolder, name::kEntryLock>;
// A monitor holds this file's lock for its whole life: a second monitor on the same
// root (either edition) is refused at its start.
inline constexpr std::string_view kMonitorLock = join<kTempFolder, name::kMonitorLock>;
// The store system's drive letter, when the drive list gives none.
inline constexpr std::string_view kVornelFolder = "C:\\VornelInformatica\\";
inline constexpr std::string_view kDriveFile = join<kVornelFolder, name::kDriveTxt>;
// The root's locks behind the monitor lock, the marks journal and the run locks, a byte
// each (common/root_lock.h): outside the temporary folder, so that a lock holds while
// the temporary folder is emptied by hand.
inline constexpr std::string_view kRootLocks = join<kVornelFolder, name::kRootLocks>;

// The stand-ins for the outside libraries (e-invoice document, e-mail, SMS) write into
// spool folders here by default (settings `danfe-spool`, `mail-spool`, `sms-spool`).
inline constexpr std::string_view kSpoolFolder = "C:\\VornelInformatica\\Spool\\";
inline constexpr std::string_view kDanfeSpool = join<kSpoolFolder, name::kDanfe>;
inline constexpr std::string_view kMailSpool = join<kSpoolFolder, name::kMail>;
inline constexpr std::string_view kSmsSpool = join<kSpoolFolder, name::kSms>;

// The daily log file of the date YYYYMMDD: LOGCRM_YYYYMMDD.txt in the log writer's folder.
inline std::string log_file(std::string_view yyyymmdd) {
  return std::string(join<kLogWriterFolder, name::kLogPrefix>) + std::string(yyyymmdd) + ".txt";
}

}  // namespace qir::places
