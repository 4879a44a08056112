// The upload job: `03-ENVIAR` in the monitors, `02-ENVIAR` in QirNuvemSubir.
//
// Posts the outbox files of `\VornelInformatica\Sincronizar\` to the site's
// `WRT_BANCO.php`, one wget run per file, and deletes each file whose run returned 0.
// Each upload is the one line of a batch file, run as "CMD.EXE /C " + its path.
// The three programs differ only in the settings of `UploadSettings`.
//
// The batch line, columns from 1 (edition A; B and the uploader in brackets):
//   1-35 (1-28)   the wget program and a blank
//   36-78 (29-71) "--post-file \VornelInformatica\Sincronizar\"
//   79-98 (72-91) the file name, 20 characters, blank-padded or cut
//   from 99 (92)  a blank, a double quote, the URL, a double quote
//   next 72       " --output-document=WGET.TXT  -t 2 -T 5 --no-cache --no-check-certificate"
//   to 1000       blanks
//
// Beyond the job of old: the batch file is locked from the writing of its line to the
// end of its run (common/batch_file.h), so that a monitor and the uploader, which share
// `QIRTXT.bat`, never run each other's line; a batch file that could not be written is
// not run; a host setting that is not a plain host name is not put into the line; and
// the sent file is deleted through the file system, that one file only. A listed file
// that no run could ever send is passed over without counting toward the most files of
// a run, so that such files never hold the files behind them: a name that could change
// the command line (anything but letters, digits, "_", "-" and ".") or that is longer
// than the name field (its cut would name another file, or none), and a name that is
// no regular file of its own: only regular files are outbox files, and a link of any
// kind (symbolic, to a file, a folder or nothing, or a hard link) is neither posted nor
// deleted. Each of these says so in a diagnostic, once per file and run; the file
// stays as it is. Each file is claimed while it is sent (platform/file_claim.h): a file
// that the upload job of another program on the root holds (a monitor's and the
// uploader's list the same folder), or has sent and removed since the list was taken,
// is passed over without counting, so that no file is posted by two programs.
// A file whose upload failed (wget's exit code, or the runner's, not 0) is named in a
// diagnostic with that code and its meaning, and stays for the next run. Once the
// program stops, no file is taken up any more and no post starts: the files left get
// no line and no diagnostic, and wait for the next run (a post under way gets its
// grace, platform/command.h). Diagnostics go
// to standard error: the console keeps the system's own lines (none in the monitors,
// the numbered line of each file tried in the uploader), as do the status list and the
// daily log. A file that a sales export's
// intent names (common/marks_journal.h) is sent only once its publish is in the marks
// journal, so that its records get their marks once it is gone: while an export holds
// the journal (it writes the publish itself), and when the journal cannot be read or
// written, the file stays for the next run with a diagnostic; a file that a cut
// export left gets its publish recorded first, the journal held meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/field.h"
#include "common/places.h"
#include "common/program.h"
#include "common/settings.h"
#include "platform/paths.h"

namespace qir::monitor {

struct UploadSettings {
  enum class Server {
    kByEnvironment,  // "TESTE" + 5 blanks in W-AMBIENTE: the maker's server; else the client's own
    kMakerOnly,      // always the maker's server; W-AMBIENTE is not read
  };

  std::string_view module;      // the job window's module name
  int most_files;               // most files sent in one run
  FieldDesc wget_field;         // the wget program and a blank
  std::string_view wget;        //   its content
  FieldDesc post_file_field;    // "--post-file " and the outbox folder
  FieldDesc name_field;         // the outbox file name
  std::size_t url_column;       // where the URL field starts
  Server server;
  std::string_view maker_folder;               // the client's folder below /Fontes_php/ on the maker's server
  std::string Settings::*own_host;             // the client's own server (kByEnvironment only)
  std::string_view batch_file;                 // C:\VornelInformatica\Temp\...
  bool console_lines;                          // one console line per file ("000001: " + name)
};

// The upload job's settings in each program.
const UploadSettings& upload_settings(Edition edition);

inline constexpr std::size_t kBatchLineWidth = 1000;
// The options after the URL: the reply into WGET.TXT, two tries, 5 s time-out.
inline const std::string kWgetOptions =
    fmt::format(" --output-document={}  -t 2 -T 5 --no-cache --no-check-certificate", places::kUploadReply);

// The URL that this run posts to, chosen by `ambiente` (W-AMBIENTE), or nothing when
// the chosen host setting is not a plain host name (`valid_host`).
std::optional<std::string> upload_url(const UploadSettings& s, const Settings& settings, const Field<10>& ambiente);

// The 1000-character batch line that posts the file `name` (its first 20 characters
// are used, blank-padded) to `url`; nothing when the URL does not fit in the line.
std::optional<std::string> upload_batch_line(const UploadSettings& s, std::string_view name, std::string_view url);

// True when a listed name may enter a command line: letters, digits, "_", "-", ".".
bool sendable_name(std::string_view name);

// Registers the program's upload job window (`03-ENVIAR` or `02-ENVIAR`) with its runtime.
void register_upload_job(Program& program);

}  // namespace qir::monitor
