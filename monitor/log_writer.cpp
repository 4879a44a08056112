#include "monitor/log_writer.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "common/places.h"
#include "platform/records/line_file.h"

namespace qir::monitor {
namespace {

using records::Status;


// The log record: the time HHMMSS and a blank, the text, then blanks to the end.
constexpr FieldDesc kRecHora{1, 7};
constexpr FieldDesc kRecTexto{8, LogWriter::kTextWidth};

}  // namespace

LogWriter::LogWriter(Program& program, bool echo_console)
    : JobWindow(program, {"QIR - LOG", {389, 310, 330, 110}}), echo_console_(echo_console) {}

void LogWriter::read_date_and_time() {
  std::string date, time;
  if (program().clock.read_date(date)) w_data_ = fmt::format("{:08}", 20000000 + std::stol("00" + date));
  if (program().clock.read_time(time)) w_hora_ = time.substr(0, 6);
}

std::string LogWriter::record() {
  std::string r(kRecordWidth, ' ');
  kRecHora.copy(r, w_hora_.view());
  kRecTexto.copy(r, std::as_const(common()).lk(CommonArea::kLkTextoLog));
  return r;
}

void LogWriter::job() {
  std::unique_ptr<records::LineFile> file;  // LOGVIRT
  bool folder_made = false;
  for (int pass = 0; pass < 4; ++pass) {
    read_date_and_time();
    if (!file || !file->is_open())
      file = std::make_unique<records::LineFile>(program().paths.host(places::log_file(w_data_.view())).value_or(""));
    if (file->open(records::OpenMode::kExtend) == records::kFileMissing) {
      file->close();
      // Created and left open: the next pass finds it open ("41") and writes.
      if (file->open(records::OpenMode::kOutput).ok()) continue;
      if (!folder_made) {  // the log folder is missing: make it and try once more
        folder_made = true;
        runtime().create_folder(places::kLogWriterFolder);
        continue;
      }
      break;
    }
    const std::string line = record();
    // The record reaches the disk at the close: a failed close loses it too.
    const bool wrote = file->write(line).ok();
    const bool closed = file->close().ok();  // closed even when the write failed
    const bool written = wrote && closed;
    if (echo_console_) runtime().console_line(line.substr(0, kRecTexto.end()));
    if (!written) report_lost_line();
    close_form();
    return;
  }
  report_lost_line();
  close_form();
}

void LogWriter::report_lost_line() {
  runtime().console_line(fmt::format("Log: {} inacessivel, linha perdida", places::log_file(w_data_.view())));
}

}  // namespace qir::monitor
