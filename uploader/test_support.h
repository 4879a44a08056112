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
#include "uploader/export_files.h"
#include "uploader/register_export.h"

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

  // Makes the store file of `layout` with `records` in it; each must be stored.
  void make_store_file(const layouts::Layout& layout, const std::vector<std::string>& records = {}) {
    layouts::testing::make_store_file(paths, layout, records);
    ASSERT_EQ(all_records(layout).size(), records.size()) << layout.name << ": a record was refused";
  }
  std::vector<std::string> all_records(const layouts::Layout& layout) {
    return layouts::testing::all_records(paths, layout);
  }

  std::vector<std::string> log;  // the texts of the log lines, in order
};

// A record of `layout`: its initial image with `fields` put in (each text cut or
// padded with blanks to its field).
inline std::string record_of(const layouts::Layout& layout,
                             std::initializer_list<std::pair<FieldDesc, std::string_view>> fields) {
  std::string r = layout.initial;
  for (const auto& [f, text] : fields) f.put(r, text);
  return r;
}

// The register export of an uploader under test, on a store with all thirteen files,
// at 2026-03-02 14:05:09.
class RegisterExportTest : public UploaderTest {
 protected:
  RegisterExportTest() {
    clock.set(2026, 3, 2, 14, 5, 9);
    register_export_window(program);
    for (std::size_t i = 0; i < kStoreFiles; ++i) make_store_file(ExportFiles::layout(static_cast<StoreFile>(i)));
  }

  const layouts::Layout& layout(StoreFile f) { return ExportFiles::layout(f); }
  // Makes `records` the content of the store file `f`.
  void put(StoreFile f, const std::vector<std::string>& records) { make_store_file(layout(f), records); }
  std::vector<std::string> records_of(StoreFile f) { return all_records(layout(f)); }

  // Opens 01-GERAR with W-CHAMADA `chamada`; it runs and closes.
  void run_export(std::string_view chamada) {
    common.w_chamada = chamada;
    ASSERT_EQ(runtime.call_form(kExportModule), 0);
    ASSERT_FALSE(runtime.is_open(kExportModule));
  }

  std::filesystem::path outbox() const { return host("\\VornelInformatica\\Sincronizar"); }
  // The names of the outbox files, sorted; none when the folder is missing.
  std::vector<std::string> outbox_names() const {
    std::error_code ec;
    return std::filesystem::is_directory(outbox(), ec) ? qir::testing::file_names(outbox()) : std::vector<std::string>{};
  }
  // The lines of the outbox files, file after file in name order: "L001=...&" each.
  std::vector<std::string> outbox_lines() const {
    std::vector<std::string> lines;
    for (const std::string& name : outbox_names()) {
      const std::string bytes = qir::testing::read_file(outbox() / name);
      for (std::size_t at = 0, amp; (amp = bytes.find('&', at)) != std::string::npos; at = amp + 1)
        lines.push_back(bytes.substr(at, amp + 1 - at));
    }
    return lines;
  }
  // The outbox lines whose tag is `tag`.
  std::vector<std::string> lines_of(std::string_view tag) const {
    std::vector<std::string> out;
    for (const std::string& l : outbox_lines())
      if (l.substr(5, tag.size()) == tag) out.push_back(l);
    return out;
  }
};

}  // namespace qir::uploader::testing
