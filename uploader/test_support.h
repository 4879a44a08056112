// Helpers of the uploader's tests: a program of the uploader on a scratch root with a
// manual clock, a log writer that keeps the texts it is given, and the store files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/common_area.h"
#include "common/job_window.h"
#include "common/log_line.h"
#include "common/program.h"
#include "common/settings.h"
#include "layouts/layout.h"
#include "platform/clock.h"
#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"
#include "platform/test_files.h"

namespace qir::uploader::testing {

namespace fs = std::filesystem;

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

// An uploader program on a fresh root at 2026-03-02 14:05:09.50, with the log recorded.
class UploaderTest : public ::testing::Test {
 protected:
  UploaderTest() {
    fs::create_directories(host("\\VornelInformatica\\QIR\\Arquivos"));
    runtime.register_window(kLogModule, [this] { return std::make_unique<LogRecorder>(program, log); });
  }
  ~UploaderTest() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path host(std::string_view windows_path) const { return *paths.host(windows_path); }

  // Creates the store file of `layout` with `records` in it (an existing one is emptied first).
  void make_store_file(const layouts::Layout& layout, const std::vector<std::string>& records = {}) {
    records::IndexedFile f(host(layout.path), layout.attributes);
    ASSERT_TRUE(f.open(records::OpenMode::kOutput).ok()) << layout.name;
    for (const auto& r : records) ASSERT_TRUE(f.write(r).ok()) << layout.name;
    ASSERT_TRUE(f.close().ok());
  }

  // Every record of `layout`, in prime-key order.
  std::vector<std::string> all_records(const layouts::Layout& layout) {
    records::IndexedFile f(host(layout.path), layout.attributes);
    std::vector<std::string> out;
    if (!f.open(records::OpenMode::kInput).ok()) return out;
    std::string area(layout.attributes.record_length, '\0');
    if (f.start(area).ok())
      while (f.read_next(area).ok()) out.push_back(area);
    f.close();
    return out;
  }

  static fs::path new_root() {
    static std::atomic<int> counter{0};
    return fs::temp_directory_path() / ("qir-uploader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  }

  fs::path root = new_root();
  platform::ManualClock clock{2026, 3, 2, 14, 5, 9, 50};
  platform::Paths paths{root};
  forms::RecordingFrontEnd front;
  forms::Runtime runtime{clock, paths, front};
  CommonArea common;
  Settings settings;
  Program program{runtime, common, settings, paths, clock, Edition::kUploader};
  std::vector<std::string> log;  // the texts of the log lines, in order
};

}  // namespace qir::uploader::testing
