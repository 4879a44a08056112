// Write faults at every step of each job: a small case of the job is run once cleanly,
// counting its writes, syncs and renames; then once per step with that one step
// failing (ENOSPC and EIO in turn), and once more cleanly, as the next run would.
//
// Each faulted run must end with the job's data as before it, or as after a clean run,
// or else with a console line (the data left for the next run, which then completes
// it where the job is repeatable); every store file must still open whole, no outbox
// file may be torn, and nothing may be sent twice.
//
// A job joins with one entry of kJobs: how to prepare its small case in a fresh root,
// and how to run it once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/import_job.h"
#include "catalogue/import_window.h"
#include "catalogue/test_support.h"
#include "common/common_area.h"
#include "common/outbox.h"
#include "common/places.h"
#include "common/program.h"
#include "common/settings.h"
#include "layouts/code_tables.h"
#include "layouts/layout_list.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "monitor/upload_job.h"
#include "platform/clock.h"
#include "platform/faults/write_faults.h"
#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/test_files.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
namespace faults = platform::faults;
using namespace catalogue::testing;
using faults::Step;

// Synced writes cost little in memory: the scratch roots lie there where the machine
// has a memory file system (the faults come from the hook, not from the device).
const bool kInMemory = [] {
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  return true;
}();

// One program run in a root: what a job window needs, and what it printed.
struct Machine {
  explicit Machine(const fs::path& root, Edition edition) : paths(root), program{runtime, common, settings, paths, clock, edition} {}
  std::vector<std::string> console() const { return front.console_lines; }

  platform::Paths paths;
  platform::ManualClock clock{2026, 3, 2, 8, 0};
  forms::RecordingFrontEnd front;
  forms::Runtime runtime{clock, paths, front};
  CommonArea common;
  Settings settings;
  Program program;
};

// What the site received, over every run of one trial.
using Posted = std::vector<std::string>;

struct FaultJob {
  const char* name;
  void (*prepare)(const fs::path& root);
  void (*run)(const fs::path& root, Posted& posted, std::vector<std::string>& console);
  bool repeatable;  // the next run completes what a failed run left
};

fs::path store_folder(const fs::path& root) { return root / "C" / "VornelInformatica" / "QIR" / "Arquivos"; }
fs::path outbox_folder(const fs::path& root) { return root / "C" / "VornelInformatica" / "Sincronizar"; }

void make_store_file(const fs::path& root, std::string_view layout_name, const std::vector<std::string>& records = {}) {
  const layouts::Layout* l = layouts::find_layout(layout_name);
  fs::create_directories(store_folder(root));
  records::IndexedFile f(store_folder(root) / (std::string(l->name) + ".VNL"), l->attributes);
  ASSERT_EQ(f.open(records::OpenMode::kOutput), records::kOk);
  for (const auto& r : records) ASSERT_EQ(f.write(r), records::kOk);
  ASSERT_EQ(f.close(), records::kOk);
}

// The record of `layout_name` with prime key `key`, read from the root's store file.
std::string read_record_in(const fs::path& root, std::string_view layout_name, std::string_view key) {
  const layouts::Layout* l = layouts::find_layout(layout_name);
  records::IndexedFile f(store_folder(root) / (std::string(l->name) + ".VNL"), l->attributes);
  std::string area = l->initial;
  l->prime_key().put(area, key);
  if (!f.open(records::OpenMode::kInput).ok() || !f.read(area).ok()) return {};
  return area;
}

// ---- The catalogue import (general run): a small catalogue over a store that holds a
// product with its stock.
std::string small_catalogue() {
  return reply({reply_record("TABEMAR", code_table_body("001", "MARCA UM")),
                reply_record("PRODUTO", product_body("000101", "CAFE NOVO")),
                reply_record("PRODUTO", product_body("000102", "ACUCAR")),
                reply_record("CLIENTE", customer_body("000201", "12345678901", "MARIA")),
                reply_record("FORNECE", supplier_body("000301", "11222333000181", "DISTRIBUIDORA")),
                reply_record("TABECFO", cfop_body("5102", "VENDA")),
                reply_record("TABENCM", ncm_body("12345678  ", "CAFE")),
                reply_record("TABENCU", state_body("12345678  ", "SP", "012,500"))});
}

void prepare_catalogue(const fs::path& root) {
  for (const char* name : {"CLIENTE", "FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON",
                           "TABECFO", "TABENCM"})
    make_store_file(root, name);
  std::string product = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.copy(product, "000101");
  layouts::produto::kProDescr1.put(product, "CAFE ANTIGO");
  layouts::produto::kProEstoque.copy(product, "0000125000@");
  make_store_file(root, "PRODUTO", {product});
  std::string parameter = layouts::paramet::layout().initial;
  parameter[0] = '1';
  layouts::paramet::kParCodiemp.copy(parameter, "A01");
  make_store_file(root, "PARAMET", {parameter});
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
}

void run_catalogue(const fs::path& root, Posted&, std::vector<std::string>& console) {
  Machine m(root, Edition::kValmera);
  m.runtime.set_command_hook([&](std::string_view) {
    faults::Paused wget;  // another program writes the reply
    platform::test_files::write_file(*m.paths.host(places::kCatalogueReply), small_catalogue());
    return 0;
  });
  catalogue::register_import_window(m.program);
  m.common.w_chamada = "GERAL";
  m.runtime.call_form(catalogue::kImportModule);
  console = m.console();
}

// ---- The upload job (edition A): three outbox files.
void prepare_upload(const fs::path& root) {
  for (int i = 0; i < 3; ++i)
    platform::test_files::write_file(outbox_folder(root) / fmt::format("2026030207{:06}.txt", i), fmt::format("L001=FILE {}|&", i));
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
}

void run_upload(const fs::path& root, Posted& posted, std::vector<std::string>& console) {
  Machine m(root, Edition::kValmera);
  m.settings.valmera_host = "127.0.0.1";
  m.runtime.set_command_hook([&](std::string_view) {
    faults::Paused wget;  // wget reads the batch line and posts the file it names
    const std::string line = platform::test_files::read_file(*m.paths.host(places::kUploadBatch));
    const std::string name(forms::trim_right(line.substr(78, 20)));
    posted.push_back(platform::test_files::read_file(outbox_folder(root) / name));
    return 0;
  });
  monitor::register_upload_job(m.program);
  m.common.w_ambiente = "OFICIAL";
  m.runtime.call_form("03-ENVIAR");
  console = m.console();
}

// ---- The outbox writer, as the exports use it: one pass of 600 lines (two files).
void prepare_outbox(const fs::path& root) { fs::create_directories(outbox_folder(root)); }

void run_outbox(const fs::path& root, Posted&, std::vector<std::string>& console) {
  Machine m(root, Edition::kValmera);
  OutboxWriter w(m.clock, m.paths);
  w.set_date("20260302");
  bool ok = w.open();
  for (int i = 0; ok && i < 600; ++i) {
    w.record().set(fmt::format("VENDAS|{:06}|&", i));
    ok = w.write_line();
  }
  ok = w.close() && ok;
  if (!ok) console.push_back(w.error());
}

const FaultJob kJobs[] = {
    {"catalogue import", prepare_catalogue, run_catalogue, true},
    {"upload", prepare_upload, run_upload, true},
    {"outbox writer", prepare_outbox, run_outbox, false},
};

// The job's data as a test sees it: every store file's records by key, and every file
// of the outbox.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store_folder(root), ec)) {
    records::Attributes a;
    if (!records::read_attributes(e.path(), a).ok()) continue;
    records::IndexedFile f(e.path(), a);
    if (!f.open(records::OpenMode::kInput).ok()) continue;
    std::string area(a.record_length, '\0');
    if (f.start(area).ok())
      while (f.read_next(area).ok()) out[e.path().filename().string() + "/" + std::string(a.prime.in(area))] = area;
  }
  for (const auto& e : fs::directory_iterator(outbox_folder(root), ec))
    out["outbox/" + e.path().filename().string()] = platform::test_files::read_file(e.path());
  return out;
}

// What must hold after any run, faulted or not.
void expect_whole(const fs::path& root) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store_folder(root), ec)) {
    if (e.path().extension() != ".VNL") continue;
    const records::FileCheck c = records::check_file(e.path());
    EXPECT_TRUE(c.ok()) << e.path().filename() << ": " << c.fault;
  }
  for (const auto& e : fs::directory_iterator(outbox_folder(root), ec)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(e.path().extension(), ".tmp") << "a file being written was left: " << name;
  }
}

class WriteFaults : public ::testing::TestWithParam<FaultJob> {};

TEST_P(WriteFaults, EveryStepFailingEndsWholeAndSaid) {
  const FaultJob& job = GetParam();
  // The clean run: its result, and how many steps of each kind it makes.
  ScratchDir clean_dir;
  const fs::path clean = clean_dir.path() / "root";
  job.prepare(clean);
  const auto before = snapshot(clean);
  Posted clean_posted;
  std::vector<std::string> clean_console;
  faults::watch(clean);
  job.run(clean, clean_posted, clean_console);
  int steps[3];
  for (Step k : faults::kSteps) steps[static_cast<int>(k)] = faults::count(k);
  faults::stop();
  const auto after = snapshot(clean);
  ASSERT_TRUE(clean_console.empty()) << clean_console.front();
  ASSERT_NE(before, after);
  ASSERT_GT(steps[0] + steps[1] + steps[2], 0);
  std::printf("%s: %d writes, %d syncs, %d renames\n", job.name, steps[0], steps[1], steps[2]);

  for (Step k : faults::kSteps) {
    for (int n = 1; n <= steps[static_cast<int>(k)]; ++n) {
      const int error = n % 2 ? ENOSPC : EIO;
      SCOPED_TRACE(fmt::format("{}: {} {} fails with {}", job.name, faults::step_name(k), n, error == ENOSPC ? "ENOSPC" : "EIO"));
      ScratchDir dir;
      const fs::path root = dir.path() / "root";
      job.prepare(root);
      Posted posted;
      std::vector<std::string> console;
      faults::watch(root);
      faults::arm(k, n, error);
      job.run(root, posted, console);
      const bool fired = faults::fired();
      faults::stop();
      EXPECT_TRUE(fired);
      expect_whole(root);
      const auto state = snapshot(root);
      if (state != before && state != after) {
        EXPECT_FALSE(console.empty()) << "the data changed halfway without a console line";
      }
      if (!job.repeatable) continue;
      // The next run, without a fault, completes the job.
      std::vector<std::string> next_console;
      job.run(root, posted, next_console);
      expect_whole(root);
      EXPECT_EQ(snapshot(root), after) << "the next run did not complete the job";
      std::sort(posted.begin(), posted.end());
      std::sort(clean_posted.begin(), clean_posted.end());
      EXPECT_EQ(posted, clean_posted) << "something was lost or sent twice";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, WriteFaults, ::testing::ValuesIn(kJobs),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A failed commit in the catalogue import is said in the system's style, without a
// line for every record after it, and the next run imports the whole catalogue again.
TEST(CatalogueImportFaults, AFailedCommitIsSaidOnceAndTheNextRunCompletes) {
  ScratchDir dir;
  const fs::path root = dir.path() / "root";
  prepare_catalogue(root);
  Posted posted;
  std::vector<std::string> console;
  faults::watch(root);
  faults::arm(Step::kSync, 1, ENOSPC);
  run_catalogue(root, posted, console);
  EXPECT_TRUE(faults::fired());
  faults::stop();
  // Said at the end of the run; where the group was committed by its age during the
  // walk, the record that met it and the walk's stop are named before.
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), catalogue::kCommitFailure);
  EXPECT_LE(console.size(), 3u);
  run_catalogue(root, posted, console);
  EXPECT_TRUE(console.empty());
  const std::string product = read_record_in(root, "PRODUTO", "000101");
  EXPECT_EQ(layouts::produto::kProDescr1.in(std::string_view(product)), padded("CAFE NOVO", 40));
  EXPECT_EQ(layouts::produto::kProEstoque.in(std::string_view(product)), "0000125000@");
}

// The hook reaches the engine's own writes: a commit whose page write or sync fails
// is a failed commit ("30").
TEST(WriteFaultHook, ReachesTheRecordFilesCommits) {
  for (Step k : {Step::kWrite, Step::kSync}) {
    SCOPED_TRACE(faults::step_name(k));
    ScratchDir dir;
    const fs::path root = dir.path() / "root";
    make_store_file(root, "TABEMAR");
    const layouts::Layout* l = layouts::find_layout("TABEMAR");
    records::IndexedFile f(store_folder(root) / "TABEMAR.VNL", l->attributes);
    ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
    std::string r = l->initial;
    r.replace(0, 3, "001");
    ASSERT_EQ(f.write(r), records::kOk);
    faults::watch(root);
    faults::arm(k, 1, ENOSPC);
    EXPECT_EQ(records::flush_point(), records::kIoError);
    EXPECT_TRUE(faults::fired());
    faults::stop();
    EXPECT_EQ(f.close(), records::kIoError);
  }
}

}  // namespace
}  // namespace qir::e2e
