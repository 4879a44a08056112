// Helpers of the uploader's tests: the uploader program under test, with a log writer
// that keeps the texts it is handed, and the store files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/job_window.h"
#include "common/log_line.h"
#include "common/testing.h"
#include "layouts/testing.h"

namespace qir::uploader::testing {

// A log writer that keeps each text it is handed (trailing blanks cut) instead of
// writing the daily log.
class LogRecorder : public JobWindow {
 public:
  LogRecorder(Program& program, std::vector<std::string>& texts)
      : JobWindow(program, {"QIR - LOG", {}}), texts_(texts) {}

 protected:
  void job() override {
    texts_.emplace_back(forms::trim_right(std::as_const(common()).lk(CommonArea::kLkTextoLog)));
    close_form();
  }

 private:
  std::vector<std::string>& texts_;
};

// The uploader program under test, its log lines recorded in `log`.
class UploaderTest : public qir::testing::ProgramTest {
 protected:
  UploaderTest() : ProgramTest(Edition::kUploader) {
    runtime.register_window(kLogModule, [this] { return std::make_unique<LogRecorder>(program, log); });
  }

  void make_store_file(const layouts::Layout& layout, const std::vector<std::string>& records = {}) {
    layouts::testing::make_store_file(paths, layout, records);
  }
  std::vector<std::string> all_records(const layouts::Layout& layout) {
    return layouts::testing::all_records(paths, layout);
  }

  std::vector<std::string> log;  // the texts of the log lines, in order
};

}  // namespace qir::uploader::testing
