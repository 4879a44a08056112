// The log writer, job window `99-LOG`.
//
// Each opening appends one 120-character record to the daily log file
// `C:\VornelInformatica\LOGS\LOGCRM_` + YYYYMMDD + ".txt": the time HHMMSS, a blank
// and the first 70 characters of `LK-TEXTO-LOG` (bytes 57 to 126 of `L-LINK`), then
// blanks. The first record of a day creates the file. When the file can be neither
// appended to nor created because the log folder is missing, the writer creates the
// folder and tries once more; a record that still cannot be written is dropped with
// one console line. Either way the window closes, so its caller's call form returns.
#pragma once

#include <string>

#include "common/field.h"
#include "common/job_window.h"
#include "common/log_line.h"

namespace qir::monitor {

class LogWriter : public JobWindow {
 public:
  static constexpr const char* kModule = kLogModule;
  static constexpr std::size_t kRecordWidth = 120;
  static constexpr std::size_t kTextWidth = 70;

  // `echo_console`: the uploader program's log writer also shows each record's first
  // 77 characters as a console line.
  LogWriter(Program& program, bool echo_console);

  // Work that ends after a stop keeps its log lines.
  bool opens_in_a_stop() const override { return true; }

 protected:
  void job() override;  // 99-PROC-LOG

 private:
  void read_date_and_time();
  std::string record();
  // One console line for a record that could not be written.
  void report_lost_line();

  bool echo_console_;
  Field<8> w_data_{'\0'};  // YYYYMMDD of the file name
  Field<7> w_hora_{'\0'};  // HHMMSS and the blank of byte 7
};

}  // namespace qir::monitor
