#include "monitor/log_writer.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/records/status.h"

namespace qir {
namespace {

using records::Status;

constexpr std::string_view kFolder = "C:\\VornelInformatica\\LOGS";
constexpr std::string_view kPrefix = "C:\\VornelInformatica\\LOGS\\LOGCRM_";

// The daily log file as a line-sequential file: open for extend ("35" when missing,
// "41" when already open), open for output (creates it empty), write a line, close.
class LogFile {
 public:
  ~LogFile() { close(); }

  Status open_extend(const std::optional<std::filesystem::path>& host) {
    if (file_) return "41";
    std::error_code ec;
    if (!host || !std::filesystem::is_regular_file(*host, ec)) return "35";
    file_ = std::fopen(host->c_str(), "ab");
    return file_ ? Status("00") : Status("37");
  }
  Status open_output(const std::optional<std::filesystem::path>& host) {
    if (file_) return "41";
    if (host) file_ = std::fopen(host->c_str(), "wb");
    return file_ ? Status("00") : Status("35");
  }
  Status write_line(std::string_view record) {
    if (!file_) return "48";
    const bool ok =
        std::fwrite(record.data(), 1, record.size(), file_) == record.size() && std::fputc('\n', file_) != EOF;
    return ok ? Status("00") : Status("30");
  }
  Status close() {
    if (!file_) return "42";
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok ? Status("00") : Status("30");
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace

LogWriter::LogWriter(Program& program, bool echo_console)
    : JobWindow(program, {"QIR - LOG", {389, 310, 330, 110}}), echo_console_(echo_console) {}

std::string LogWriter::file_name(std::string_view yyyymmdd) { return fmt::format("{}{}.txt", kPrefix, yyyymmdd); }

void LogWriter::read_date_and_time() {
  std::string date, time;
  if (program().clock.read_date(date)) w_data_ = fmt::format("{:08}", 20000000 + std::stol("00" + date));
  if (program().clock.read_time(time)) w_hora_ = time.substr(0, 6);
}

std::string LogWriter::record() {
  std::string r(kRecordWidth, ' ');
  std::copy_n(w_hora_.data(), w_hora_.size(), r.data());
  const auto text = std::as_const(common()).lk(CommonArea::kLkTextoLog).substr(0, kTextWidth);
  std::copy(text.begin(), text.end(), r.begin() + 7);
  return r;
}

void LogWriter::job() {
  LogFile file;
  bool folder_made = false;
  for (int pass = 0; pass < 4; ++pass) {
    read_date_and_time();
    const auto host = program().paths.host(file_name(w_data_.view()));
    if (file.open_extend(host) == records::kFileMissing) {
      file.close();
      // Created and left open: the next pass finds it open ("41") and writes.
      if (file.open_output(host).ok()) continue;
      if (!folder_made) {  // the log folder is missing: make it and try once more
        folder_made = true;
        runtime().create_folder(kFolder);
        continue;
      }
      break;
    }
    const std::string line = record();
    file.write_line(line);
    file.close();
    if (echo_console_) runtime().console_line(line.substr(0, 77));
    close_form();
    return;
  }
  runtime().console_line(fmt::format("Log: {} inacessivel, linha perdida", file_name(w_data_.view())));
  close_form();
}

}  // namespace qir
