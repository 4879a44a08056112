// Write faults at every step of each job: a small case of the job is run once cleanly,
// counting its writes, syncs and renames; then once per step with that one step
// failing (ENOSPC and EIO in turn), and once more cleanly, as the next run would.
//
// Each faulted run must end with the job's data as after a clean run, or else with a
// console line (the data as before it, or left for the next run, which then completes
// it where the job is repeatable): a job that meets a fault never ends in silence
// without having done its work; every store file must still open whole, no outbox
// file may be torn, and nothing may be sent twice.
//
// A job joins with one entry of kJobs: how to prepare its small case in a fresh root,
// and how to run it once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/import_job.h"
#include "catalogue/import_window.h"
#include "catalogue/test_support.h"
#include "common/common_area.h"
#include "common/outbox.h"
#include "common/places.h"
#include "common/text.h"
#include "common/program.h"
#include "common/settings.h"
#include "layouts/autoite.h"
#include "layouts/code_tables.h"
#include "layouts/layout_list.h"
#include "layouts/paramet.h"
#include "layouts/movitem.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "monitor/upload_job.h"
#include "transfers/entries_job.h"
#include "outside/libraries.h"
#include "uploader/test_support.h"
#include "platform/clock.h"
#include "platform/faults/write_faults.h"
#include "platform/forms/runtime.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/store.h"
#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/fornece.h"
#include "sales/test_checks.h"
#include "sales/test_support.h"
#include "common/testing.h"
#include "common/zoned.h"
#include "tests/e2e_support.h"
#include "uploader/test_support.h"
#include "transfers/test_checks.h"
#include "transfers/return_line.h"
#include "transfers/testing.h"
#include "transfers/transfers_window.h"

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

// One trial: a program under test in a fresh root, and what the site received over
// every run of the trial.
using Posted = std::vector<std::string>;
struct Trial : testing::TestProgram {
  explicit Trial(Edition edition = Edition::kValmera) : TestProgram(edition) {}
  Posted posted;
  std::vector<std::string> log;  // the texts of the uploader's log lines
  // What the last run said: its console lines, then its diagnostics (standard error,
  // where the monitors' upload, which writes no console line, names a file not sent).
  std::vector<std::string> take_console() {
    std::vector<std::string> said = std::exchange(front.console_lines, {});
    for (std::string& line : std::exchange(front.diagnostic_lines, {})) said.push_back(std::move(line));
    return said;
  }
};

struct FaultJob {
  const char* name;
  void (*prepare)(Trial& t);  // the small case in t.root, and the job's window registered
  void (*run)(Trial& t);      // one run of the job
  bool repeatable;            // the next run completes what a failed run left
  Edition edition = Edition::kValmera;
  // A job that writes the outbox: what it must never leave behind after any run, one
  // line each (a mark that no published outbox file stands for, a flag lost). Its next
  // run adds outbox files of its own: it is judged by the store files, and by every
  // line of the clean run being in a published outbox file.
  std::vector<std::string> (*outbox_job_faults)(Trial& t) = nullptr;
  // What the next run must have given, where it cannot be the clean run's data to the
  // byte (null: exactly the clean run's data and posts).
  void (*completed)(Trial& t) = nullptr;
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

void prepare_catalogue(Trial& t) {
  const fs::path& root = t.root;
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
  t.runtime.set_command_hook([&t](std::string_view) {
    faults::Paused wget;  // another program writes the reply
    testing::write_file(t.host(places::kCatalogueReply), small_catalogue());
    return 0;
  });
  catalogue::register_import_window(t.program);
}

void run_catalogue(Trial& t) {
  t.common.w_chamada = "GERAL";
  t.runtime.call_form(catalogue::kImportModule);
}

// ---- The upload job (edition A): three outbox files.
void prepare_upload(Trial& t) {
  for (int i = 0; i < 3; ++i)
    testing::write_file(outbox_folder(t.root) / fmt::format("2026030207{:06}.txt", i), fmt::format("L001=FILE {}|&", i));
  fs::create_directories(t.root / "C" / "VornelInformatica" / "Temp");
  t.settings.valmera_host = "127.0.0.1";
  t.runtime.set_command_hook([&t](std::string_view) {
    faults::Paused wget;  // wget reads the batch line and posts the file it names
    const std::string line = testing::read_file(t.host(places::kUploadBatch));
    const std::string name(forms::trim_right(line.substr(78, 20)));
    t.posted.push_back(testing::read_file(outbox_folder(t.root) / name));
    return 0;
  });
  monitor::register_upload_job(t.program);
}

void run_upload(Trial& t) {
  t.common.w_ambiente = "OFICIAL";
  t.runtime.call_form("03-ENVIAR");
}

// ---- The outbox writer, as the exports use it: one pass of 600 lines (two files).
void prepare_outbox(Trial& t) { fs::create_directories(outbox_folder(t.root)); }

// One pass of the outbox writer: 600 lines, in two files.
struct OutboxPass {
  bool ok;
  std::string why;  // of the first call that failed
  std::uint64_t published;
};

OutboxPass outbox_pass(Trial& t) {
  OutboxWriter w(t.clock, t.paths);
  w.set_date("20260302");
  std::string why;
  bool ok = w.open(&why);
  for (int i = 0; ok && i < 600; ++i) {
    w.record().set(fmt::format("VENDAS|{:06}|&", i));
    ok = w.write_line(&why);
  }
  std::string close_why;
  if (!w.close(&close_why) && ok) why = close_why, ok = false;
  return {ok, why, w.lines_published()};
}

void run_outbox(Trial& t) {
  if (const OutboxPass pass = outbox_pass(t); !pass.ok) t.front.console_lines.push_back(pass.why);
}

// ---- The goods entries (edition B): two entries of one document into a store that
// holds their product. The site sends the same entries until it has their
// acknowledgement; `posted` keeps each acknowledgement line once.
const std::string kTwoEntries =
    "\r\n\nENTRADA:0000000001012345678001000101000001" "0,000\nENTRADA:0000000002012345678002000101000000" "2.500"
    "\nFIM_FIM|";

void prepare_entries(Trial& t) {
  for (const char* name : {"USUARIO", "HISTMOV", "MOVIMEN", "MOVITEM"}) make_store_file(t.root, name);
  std::string product = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.copy(product, "000101");
  layouts::produto::kProEstoque.copy(product, "0000125000@");
  make_store_file(t.root, "PRODUTO", {product});
  std::string parameter = layouts::paramet::layout().initial;
  parameter[0] = '1';
  layouts::paramet::kParCodiemp.copy(parameter, "A01");
  make_store_file(t.root, "PARAMET", {parameter});
  fs::create_directories(t.root / "C" / "VornelInformatica" / "Temp");
  t.runtime.set_command_hook([&t](std::string_view line) {
    faults::Paused wget;  // wget and DEL, other programs
    if (line.find(" DEL ") != std::string_view::npos) {
      fs::remove(t.host(places::kExchangeReply));
      return 0;
    }
    const std::string batch = testing::read_file(t.host(places::kExchangeBatch));
    if (batch.find("--post-file") == std::string::npos) {
      testing::write_file(t.host(places::kExchangeReply), kTwoEntries);
      return 0;
    }
    const std::string ack = testing::read_file(t.host(places::kEntriesReturn));
    for (std::size_t at = 0; at + 17 <= ack.size(); at += 17)
      if (std::find(t.posted.begin(), t.posted.end(), ack.substr(at, 17)) == t.posted.end())
        t.posted.push_back(ack.substr(at, 17));
    return 0;
  });
  transfers::register_entries_window(t.program);
  put_padded(t.common.lk(CommonArea::kLkUsuario), "MONITOR");
  t.common.w_datref = "02032026";
}

void run_entries(Trial& t) { t.runtime.call_form(transfers::kEntriesModule); }

// ---- The transfers job (edition B): three lines for two customers; the site keeps each
// transfer's booking as the first return line that reports it booked (in a file beside
// the root, as the site outlives a killed process; `posted` follows it).
fs::path site_bookings(const Trial& t) { return t.scratch / "site-bookings"; }

void prepare_transfers(Trial& t) {
  make_store_file(t.root, "PARAMET", {transfers::testing::parameter()});
  std::string ncm = layouts::find_layout("TABENCM")->initial;
  ncm.replace(0, 10, "1234567801");
  make_store_file(t.root, "TABENCM", {ncm});
  make_store_file(t.root, "PRODUTO", {transfers::testing::product("000123"), transfers::testing::product("000124")});
  for (const char* name : {"USUARIO", "HISTMOV", "CLIENTE", "NOTAFIS", "NOTAITE"}) make_store_file(t.root, name);
  fs::create_directories(t.root / "C" / "VornelInformatica" / "Temp");
  t.common.w_datref = "15032024";
  t.runtime.set_command_hook([&t](std::string_view line) {
    faults::Paused outside;  // CMD.EXE and wget
    if (line.starts_with("CMD.EXE /C DEL ")) {
      std::error_code ec;
      fs::remove(t.host(places::kExchangeReply), ec);
      return 0;
    }
    if (testing::read_file(t.host(places::kExchangeBatch)).find("--post-file") == std::string::npos) {
      // The site sends the lines that no post-back has reported booked.
      std::string reply = "xx";
      for (const char* line : {"0000001234000123" "0000012,500" "000456", "0000001235000124" "0000001,000" "000456",
                               "0000001236000123" "0000002,000" "000789"}) {
        const bool reported = std::any_of(t.posted.begin(), t.posted.end(),
                                          [&](const std::string& p) { return p.starts_with(std::string(line, 10)); });
        if (!reported) reply += std::string("\n        ") + line;
      }
      testing::write_file(t.host(places::kExchangeReply), reply + "\nFIM_FIM|");
      return 0;
    }
    const std::string back = testing::read_file(t.host(places::kTransfersReturn));
    for (std::size_t at = 0; at + transfers::kReturnLineWidth <= back.size(); at += transfers::kReturnLineWidth) {
      const std::string booking(transfers::kRetBody.in(std::string_view(back).substr(at)));
      const bool booked = transfers::kRbNumnf.in(booking) != "000000000";
      const bool known = std::any_of(t.posted.begin(), t.posted.end(), [&](const std::string& p) {
        return transfers::kRbId.in(p) == transfers::kRbId.in(booking);
      });
      if (booked && !known) {
        t.posted.push_back(booking);
        testing::write_file(site_bookings(t), testing::read_file(site_bookings(t)) + booking);
      }
    }
    return 0;
  });
  transfers::register_transfers_window(t.program);
  // The e-invoice library's test authority authorises every invoice, so a clean run
  // sends no failure notice and says nothing.
  outside::register_libraries(t.program);
  t.settings.einvoice = "fake";
}

void run_transfers(Trial& t) {
  t.common.w_ambiente = "TESTE";
  t.runtime.call_form(transfers::kTransfersModule);
}

// A run that failed before its changes were all committed is taken back whole by the
// next run, which books as a clean run would; one that failed at the issue leaves that
// invoice unauthorised. What must hold: the items, stock, history and counter of the
// clean run; each header as its items make it; each transfer reported to the site once,
// as the clean run reported it.
void transfers_completed(Trial& t) {
  const auto now = store_records(store_folder(t.root));
  for (const std::string& fault : transfers::testing::booking_faults(now, 3)) ADD_FAILURE() << fault;
  static const auto expected = [] {
    Trial clean(Edition::kTornavi);
    prepare_transfers(clean);
    run_transfers(clean);
    return std::pair{store_records(store_folder(clean.root)), clean.posted};
  }();
  for (const auto& [key, record] : now)
    EXPECT_TRUE(expected.first.count(key)) << key << " is not a record of the clean run";
  for (const auto& [key, record] : expected.first) {
    const auto n = now.find(key);
    ASSERT_NE(n, now.end()) << key << " missing";
    if (!key.starts_with("NOTAFIS.VNL/")) {
      EXPECT_EQ(n->second, record) << key << " differs from the clean run's";
    }
  }
  auto clean_posted = expected.second;
  std::sort(t.posted.begin(), t.posted.end());
  std::sort(clean_posted.begin(), clean_posted.end());
  EXPECT_EQ(t.posted, clean_posted) << "something was lost or sent twice";
}

// ---- The sales export: two products with three movements in the days looked at, and
// two sales with their items; edition A's "VENDASG" run sums the movements and exports
// and marks the sales, edition B's run sums the movements and marks them.
void prepare_sales(Trial& t) {
  using namespace sales::testing;
  t.clock.set(2024, 3, 1, 9, 0, 0);
  Movement second_day, other_product;
  second_day.date = "20240301";
  other_product.product = "000124";
  other_product.quantity = "-1";
  Sale second;
  second.number = "00000102";
  second.date = "20240301";
  second.payments = {{"01", "150.00"}};
  Item second_item;
  second_item.sale = "00000102";
  make_sales_store(t.paths, "265", {product("000123"), product("000124")}, {Movement{}, second_day, other_product},
                   {Sale{}, second}, {Item{}, second_item});
  sales::register_sales_window(t.program);
}

void run_sales(Trial& t) {
  t.common.w_chamada = "VENDASG";
  t.runtime.call_form(sales::kSalesModule);
}

std::vector<std::string> sales_marks_without_lines(Trial& t) { return sales::testing::marks_without_lines(t.paths, "265"); }

// ---- The register export's "COM_VENDA" run: four products, two of them sold at the
// point of sale (one flagged "S" already, one "N"), two not (one flagged "S"), a code
// table, a customer and a supplier; the flags are set, then the table, the two sold
// products, the customer and the supplier exported.
std::string flagged_product(std::string_view code, std::string_view sold) {
  namespace pro = layouts::produto;
  return uploader::testing::record_of(pro::layout(),
                                      {{pro::kProCodigo, code}, {pro::kProDescr1, "PRODUTO"}, {pro::kProVendido, sold}});
}
const std::vector<std::string> kRegisterProducts = {flagged_product("000001", "S"), flagged_product("000002", "N"),
                                                    flagged_product("000003", "S"), flagged_product("000004", " ")};

void prepare_register(Trial& t) {
  using uploader::StoreFile;
  using uploader::testing::record_of;
  namespace aui = layouts::autoite;
  t.clock.set(2026, 3, 2, 14, 5, 9);
  auto put = [&t](StoreFile f, const std::vector<std::string>& records) {
    layouts::testing::make_store_file(t.paths, uploader::ExportFiles::layout(f), records);
  };
  for (std::size_t i = 0; i < uploader::kStoreFiles; ++i) put(static_cast<StoreFile>(i), {});
  put(StoreFile::kProduto, kRegisterProducts);
  put(StoreFile::kAutoite, {record_of(aui::layout(), {{aui::kAuiVenda, "00000010"}, {aui::kAuiItem, "001"}, {aui::kAuiProduto, "000001"}}),
                            record_of(aui::layout(), {{aui::kAuiVenda, "00000010"}, {aui::kAuiItem, "002"}, {aui::kAuiProduto, "000002"}})});
  put(StoreFile::kTabemar, {record_of(uploader::ExportFiles::layout(StoreFile::kTabemar),
                                      {{layouts::code_tables::kTabCodigo, "001"}, {layouts::code_tables::kTabDescricao, "MARCA"}})});
  put(StoreFile::kCliente, {record_of(layouts::cliente::layout(), {{layouts::cliente::kCliCodigo, "000042"}, {layouts::cliente::kCliNome, "MARIA"}})});
  put(StoreFile::kFornece, {record_of(layouts::fornece::layout(), {{layouts::fornece::kForCodigo, "000007"}, {layouts::fornece::kForNome, "DISTRIBUIDORA"}})});
  t.runtime.register_window(kLogModule, [&t] { return std::make_unique<uploader::testing::LogRecorder>(t.program, t.log); });
  uploader::register_export_window(t.program);
}

void run_register(Trial& t) {
  t.common.w_chamada = uploader::kChamadaComVenda;
  t.runtime.call_form(uploader::kExportModule);
}

// A sold product's "S" lost on the way: a product sold at the point of sale that
// carried "S" before the run and does not now.
std::vector<std::string> sold_flags_lost(Trial& t) {
  namespace pro = layouts::produto;
  std::vector<std::string> lost;
  for (const std::string& before : kRegisterProducts) {
    const std::string code(pro::kProCodigo.in(std::string_view(before)));
    const std::string now = read_record_in(t.root, "PRODUTO", code);
    if ((code == "000001" || code == "000002") && pro::kProVendido.in(std::string_view(before)) == "S" &&
        (now.empty() || pro::kProVendido.in(std::string_view(now)) != "S"))
      lost.push_back("the sold flag of product " + code + " lost");
  }
  return lost;
}

// ---- The register export's "COM_VENDA" run (the uploader): the sold flags of the
// products set and committed, then the registers written to the outbox.
std::vector<std::string> g_export_log;  // the export's log lines (not looked at)

void prepare_register_export(Trial& t) {
  using uploader::ExportFiles;
  using uploader::StoreFile;
  namespace pro = layouts::produto;
  namespace aui = layouts::autoite;
  t.clock.set(2026, 3, 2, 14, 5, 9);
  t.runtime.register_window(kLogModule, [&t] { return std::make_unique<uploader::testing::LogRecorder>(t.program, g_export_log); });
  uploader::register_export_window(t.program);
  for (std::size_t i = 0; i < uploader::kStoreFiles; ++i) make_store_file(t.root, ExportFiles::layout(static_cast<StoreFile>(i)).name);
  std::vector<std::string> products;
  for (std::string_view code : {"000001", "000002", "000003"})
    products.push_back(uploader::testing::record_of(pro::layout(), {{pro::kProCodigo, code}, {pro::kProCodalt1, "ALT"},
                                                                   {pro::kProDescr1, "PRODUTO"}, {pro::kProVendido, "S"}}));
  make_store_file(t.root, "PRODUTO", products);
  make_store_file(t.root, "AUTOITE", {uploader::testing::record_of(aui::layout(), {{aui::kAuiVenda, "00000010"}, {aui::kAuiItem, "001"},
                                                                                   {aui::kAuiProduto, "000002"}, {aui::kAuiCancelado, " "}})});
}

void run_register_export(Trial& t) {
  t.common.w_chamada = "COM_VENDA";
  t.runtime.call_form(uploader::kExportModule);
}

const FaultJob kJobs[] = {
    {"goods entries", prepare_entries, run_entries, true, Edition::kTornavi},
    {"catalogue import", prepare_catalogue, run_catalogue, true},
    {"transfers", prepare_transfers, run_transfers, true, Edition::kTornavi, nullptr, transfers_completed},
    {"upload", prepare_upload, run_upload, true},
    {"outbox writer", prepare_outbox, run_outbox, false},
    {"sales export A", prepare_sales, run_sales, true, Edition::kValmera, sales_marks_without_lines},
    {"sales export B", prepare_sales, run_sales, true, Edition::kTornavi, sales_marks_without_lines},
    {"register export", prepare_register_export, run_register_export, false, Edition::kUploader},
    {"register export sold flags", prepare_register, run_register, true, Edition::kUploader, sold_flags_lost},
};

// The job's data as a test sees it: every store file's records by key, and every file
// of the outbox.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  auto out = store_records(store_folder(root));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(outbox_folder(root), ec))
    out["outbox/" + e.path().filename().string()] = testing::read_file(e.path());
  return out;
}

// The lines of every published outbox file (each without its "Lnnn="), sorted.
std::vector<std::string> published_lines(const fs::path& root) {
  std::vector<std::string> all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(outbox_folder(root), ec)) {
    if (e.path().extension() != ".txt") continue;
    const auto lines = sales::testing::outbox_lines(testing::read_file(e.path()));
    EXPECT_TRUE(lines) << "a torn outbox file: " << e.path().filename();
    if (lines) all.insert(all.end(), lines->begin(), lines->end());
  }
  std::sort(all.begin(), all.end());
  return all;
}

// What must hold after any run, faulted or not.
void expect_whole(const FaultJob& job, Trial& t) {
  EXPECT_EQ(first_torn_file(store_folder(t.root)), "");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(outbox_folder(t.root), ec))
    EXPECT_NE(e.path().extension(), ".tmp") << "a file being written was left: " << e.path().filename();
  if (job.outbox_job_faults) {
    published_lines(t.root);
    for (const std::string& fault : job.outbox_job_faults(t)) ADD_FAILURE() << fault;
  }
}

class WriteFaults : public ::testing::TestWithParam<FaultJob> {};

TEST_P(WriteFaults, EveryStepFailingEndsWholeAndSaid) {
  const FaultJob& job = GetParam();
  // The clean run: its result, and how many steps of each kind it makes.
  Trial clean(job.edition);
  job.prepare(clean);
  const auto before = snapshot(clean.root);
  faults::watch(clean.root);
  job.run(clean);
  int steps[3];
  for (Step k : faults::kSteps) steps[static_cast<int>(k)] = faults::count(k);
  faults::stop();
  const auto after = snapshot(clean.root);
  const auto clean_console = clean.take_console();
  ASSERT_TRUE(clean_console.empty()) << clean_console.front();
  ASSERT_NE(before, after);
  expect_whole(job, clean);
  const auto clean_lines = published_lines(clean.root);
  ASSERT_GT(steps[0] + steps[1] + steps[2], 0);
  std::printf("%s: %d writes, %d syncs, %d renames\n", job.name, steps[0], steps[1], steps[2]);
  std::sort(clean.posted.begin(), clean.posted.end());

  for (Step k : faults::kSteps) {
    for (int n = 1; n <= steps[static_cast<int>(k)]; ++n) {
      const int error = n % 2 ? ENOSPC : EIO;
      SCOPED_TRACE(fmt::format("{}: {} {} fails with {}", job.name, faults::step_name(k), n, error == ENOSPC ? "ENOSPC" : "EIO"));
      Trial t(job.edition);
      job.prepare(t);
      faults::watch(t.root);
      faults::arm(k, n, error);
      job.run(t);
      const bool fired = faults::fired();
      faults::stop();
      const auto console = t.take_console();
      EXPECT_TRUE(fired);
      expect_whole(job, t);
      const auto state = snapshot(t.root);
      if (state != before && state != after) {
        EXPECT_FALSE(console.empty()) << "the data changed halfway without a console line";
      } else if (state == before) {
        EXPECT_FALSE(console.empty()) << "the job did nothing and said nothing";
      }
      if (!job.repeatable) continue;
      // The next run, without a fault, completes the job.
      job.run(t);
      expect_whole(job, t);
      if (job.completed) {
        job.completed(t);
        continue;
      }
      if (job.outbox_job_faults) {
        EXPECT_EQ(store_records(store_folder(t.root)), store_records(store_folder(clean.root)))
            << "the next run did not complete the job";
        const auto lines = published_lines(t.root);
        for (const std::string& line : clean_lines)
          EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), line)) << "never published: " << line;
        continue;
      }
      EXPECT_EQ(snapshot(t.root), after) << "the next run did not complete the job";
      std::sort(t.posted.begin(), t.posted.end());
      EXPECT_EQ(t.posted, clean.posted) << "something was lost or sent twice";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, WriteFaults, ::testing::ValuesIn(kJobs),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Every write and sync of an outbox file, the outbox folder's sync included, passes
// through the calls that the hook stands in front of, and each one's failure decides:
// a file shows only once its bytes and its name are on disk, and only the lines of the
// files that show count as published. A pass of 600 lines writes two files, each with
// one write (the lines fit the writer's buffer), its sync and the folder's sync.
TEST(OutboxFaults, EveryWriteAndSyncOfAFileDecidesWhetherItShows) {
  Trial clean;
  prepare_outbox(clean);
  faults::watch(clean.root);
  ASSERT_TRUE(outbox_pass(clean).ok);
  const int writes = faults::count(Step::kWrite), syncs = faults::count(Step::kSync);
  faults::stop();
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(syncs, 4);
  EXPECT_EQ(faults::count(Step::kRename), 2);

  for (Step k : {Step::kWrite, Step::kSync}) {
    for (int n = 1; n <= (k == Step::kWrite ? writes : syncs); ++n) {
      SCOPED_TRACE(fmt::format("{} {} fails", faults::step_name(k), n));
      Trial t;
      prepare_outbox(t);
      faults::watch(t.root);
      faults::arm(k, n, EIO);
      const OutboxPass pass = outbox_pass(t);
      EXPECT_TRUE(faults::fired());
      faults::stop();
      EXPECT_FALSE(pass.ok);
      // The files whose every step came before the failing one show, and no other.
      const int shown = k == Step::kWrite ? n - 1 : (n - 1) / 2;
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(outbox_folder(t.root))) names.push_back(e.path().filename().string());
      EXPECT_EQ(names.size(), static_cast<std::size_t>(shown)) << ::testing::PrintToString(names);
      for (const std::string& name : names) EXPECT_TRUE(name.ends_with(".txt")) << name;
      EXPECT_EQ(pass.published, 500u * static_cast<std::uint64_t>(shown));
      EXPECT_EQ(published_lines(t.root).size(), pass.published);
    }
  }
}

// The goods entries' clean run: what it leaves, how many syncs it makes, what it posted.
struct CleanEntries {
  CleanEntries() {
    prepare_entries(trial);
    faults::watch(trial.root);
    run_entries(trial);
    syncs = faults::count(Step::kSync);
    faults::stop();
    EXPECT_TRUE(trial.take_console().empty());
    after = snapshot(trial.root);
    posted = trial.posted;
    std::sort(posted.begin(), posted.end());
  }
  Trial trial{Edition::kTornavi};
  int syncs = 0;
  std::map<std::string, std::string> after;
  Posted posted;
};

// A run of `job` killed at its sync `n` in a process of its own; false when it ended
// before.
bool killed_at_sync(Trial& t, void (*job)(Trial&), int n) {
  const pid_t child = ::fork();
  if (child == 0) {
    faults::watch(t.root);
    faults::arm_kill(Step::kSync, n);
    job(t);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The goods entries killed at each sync of a run in turn: the next run ends with the data
// of an uninterrupted run and acknowledges each entry once, also where the kill fell
// between the commits of two files, leaving a stock that the items on file do not
// account for (then the next run says that its settle moved a stock by the journal's
// quantity).
TEST(GoodsEntriesKilled, AtEverySyncTheNextRunEndsAsAnUninterruptedRun) {
  namespace pro = layouts::produto;
  namespace mvi = layouts::movitem;
  const CleanEntries clean;
  const auto& after = clean.after;
  const int syncs = clean.syncs;
  int splits = 0;
  for (int n = 1; n <= syncs; ++n) {
    SCOPED_TRACE(fmt::format("killed at sync {} of {}", n, syncs));
    Trial t(Edition::kTornavi);
    prepare_entries(t);
    EXPECT_TRUE(killed_at_sync(t, run_entries, n)) << "the run ended before the sync";
    Decimal items = Decimal::of(0);
    for (const char* key : {"10312345678001", "10312345678002"})
      if (const std::string item = read_record_in(t.root, "MOVITEM", key); !item.empty()) items = items + mvi::kMviQtd.get(item);
    const Decimal stock = read_zoned(pro::kProEstoque.in(std::string_view(read_record_in(t.root, "PRODUTO", "000101"))), 4);
    const bool split = stock != Decimal::of(125) + items;
    run_entries(t);
    const auto console = t.take_console();
    if (split) {
      ++splits;
      const bool moved = std::any_of(console.begin(), console.end(), [](const std::string& line) {
        return line.starts_with("04-ENTRADAS: rodada interrompida acertada") &&
               line.find(" 0 estoque(s) movido(s)") == std::string::npos;
      });
      EXPECT_TRUE(moved) << (console.empty() ? "nothing said" : console.back());
    }
    expect_whole(kJobs[0], t);
    EXPECT_EQ(snapshot(t.root), after) << "the next run did not end as an uninterrupted run";
    std::sort(t.posted.begin(), t.posted.end());
    EXPECT_EQ(t.posted, clean.posted) << "an entry lost or acknowledged twice";
  }
  EXPECT_GT(splits, 0) << "no kill fell between the commits of an entry's item and its stock";
}

// The store system (`vnl bump`, a process of its own) adds `units` to the stock of the
// product `code`; then, for the checks, the same taken out again in this process.
void bump_stock(const fs::path& root, std::string_view code, int units) {
  namespace pro = layouts::produto;
  const RunResult r = run({bin("vnl").string(), "bump", (store_folder(root) / "PRODUTO.VNL").string(), std::string(code),
                           "--at", fmt::format("{}:{}", pro::kProEstoque.pos, pro::kProEstoque.len), "--decimals", "4",
                           "--signed", "--times", std::to_string(units)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}
void take_out(const fs::path& root, std::string_view code, int units) {
  namespace pro = layouts::produto;
  records::IndexedFile f(store_folder(root) / "PRODUTO.VNL", pro::layout().attributes);
  ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
  std::string p = pro::layout().initial;
  pro::kProCodigo.put(p, code);
  ASSERT_EQ(f.read(p), records::kOk);
  const ZonedField stock{pro::kProEstoque, 4, true};
  stock.put(p, stock.get(p) - Decimal::of(units));
  ASSERT_EQ(f.rewrite(p), records::kOk);
  ASSERT_EQ(f.close(), records::kOk);
}

// The goods entries killed at each sync, then the store system raising the entries'
// product by 5 before the next run: the next run leaves every record of an
// uninterrupted run, the stock with the store system's 5 on it, and acknowledges each
// entry once.
TEST(GoodsEntriesKilled, AtEverySyncThenTheStoreSystemsChangeTheNextRunKeepsBoth) {
  const CleanEntries clean;
  const auto& after = clean.after;
  const int syncs = clean.syncs;
  for (int n = 1; n <= syncs; ++n) {
    SCOPED_TRACE(fmt::format("killed at sync {} of {}", n, syncs));
    Trial t(Edition::kTornavi);
    prepare_entries(t);
    ASSERT_TRUE(killed_at_sync(t, run_entries, n));
    bump_stock(t.root, "000101", 5);
    run_entries(t);
    take_out(t.root, "000101", 5);
    expect_whole(kJobs[0], t);
    EXPECT_EQ(snapshot(t.root), after) << "the next run lost the store system's change or moved a stock twice";
    std::sort(t.posted.begin(), t.posted.end());
    EXPECT_EQ(t.posted, clean.posted) << "an entry lost or acknowledged twice";
  }
}

// The transfers killed at each sync, then the store system raising line 1's product by
// 1 before the next run: the next run takes the cut run back by its own quantities and
// books as an uninterrupted run, the store system's 1 kept.
TEST(TransfersKilled, AtEverySyncThenTheStoreSystemsChangeTheNextRunKeepsBoth) {
  int syncs = 0;
  {
    Trial clean(Edition::kTornavi);
    prepare_transfers(clean);
    faults::watch(clean.root);
    run_transfers(clean);
    syncs = faults::count(Step::kSync);
    faults::stop();
  }
  for (int n = 1; n <= syncs; ++n) {
    SCOPED_TRACE(fmt::format("killed at sync {} of {}", n, syncs));
    Trial t(Edition::kTornavi);
    prepare_transfers(t);
    if (!killed_at_sync(t, run_transfers, n)) continue;  // a sync the run makes only on some paths
    // What the site kept of the killed run's post-back.
    const std::string kept = testing::read_file(site_bookings(t));
    for (std::size_t at = 0; at + transfers::kReturnBodyWidth <= kept.size(); at += transfers::kReturnBodyWidth)
      t.posted.push_back(kept.substr(at, transfers::kReturnBodyWidth));
    bump_stock(t.root, "000123", 1);
    run_transfers(t);
    take_out(t.root, "000123", 1);
    transfers_completed(t);
  }
}

// ---- The sales export killed, and what comes before its next run.

// The upload job of `t`'s edition, as the monitor runs it, sending (into t.posted) and
// deleting every outbox file.
void upload_outbox(Trial& t) {
  const monitor::UploadSettings& s = monitor::upload_settings(t.program.edition);
  t.settings.valmera_host = t.settings.tornavi_host = "127.0.0.1";
  t.runtime.set_command_hook([&t, &s](std::string_view) {
    const std::string line = testing::read_file(t.host(s.batch_file));
    const std::string name(forms::trim_right(s.name_field.in(line)));
    t.posted.push_back(testing::read_file(outbox_folder(t.root) / name));
    return 0;
  });
  monitor::register_upload_job(t.program);
  t.common.w_ambiente = "OFICIAL";
  t.runtime.call_form(std::string(s.module));
}

// How many times each sale (AUTOCOM line, by sale) and each product's day of movements
// (VENDAS line, by product and day) reached the site in `lines`.
std::map<std::string, int> arrivals(const std::vector<std::string>& lines) {
  std::map<std::string, int> n;
  for (const std::string& line : lines) {
    if (line.starts_with("AUTOCOM|")) ++n[line.substr(0, 20)];
    if (line.starts_with("VENDAS|")) ++n[line.substr(0, 22)];
  }
  return n;
}

// The sales export of an edition killed at each sync and each rename of its run in
// turn. Before the next run, the upload job sends and deletes the outbox files that the
// kill left (or not: each edition runs once with it, once without), and the store system
// (vnl bump) changes a field of every sale and movement. After the next run each sale
// (edition A) and each product's day of movements (edition B) has reached the site in
// exactly one outbox file, sent or still in the outbox, every one carries its mark, and
// the store system's changes stay. One case for each edition, with and without the
// upload, so that each runs in a test's time even on a loaded machine.
class SalesExportKilled : public ::testing::TestWithParam<std::tuple<Edition, bool>> {};

TEST_P(SalesExportKilled, AtEveryStepEachSaleAndMovementReachesTheSiteOnce) {
  using layouts::autocom::kAucPag91;
  using layouts::histmov::kHisNumnf;
  const auto [edition, upload] = GetParam();
  const bool a = edition == Edition::kValmera;
  Trial clean(edition);
  prepare_sales(clean);
  faults::watch(clean.root);
  run_sales(clean);
  const int steps[2] = {faults::count(Step::kSync), faults::count(Step::kRename)};
  faults::stop();
  ASSERT_TRUE(clean.take_console().empty());
  const auto sent = arrivals(published_lines(clean.root));
  ASSERT_EQ(sent.size(), a ? 5u : 3u);  // A: the two sales and the three VENDAS lines; B: the VENDAS lines
  int kills = 0;
  for (const Step k : {Step::kSync, Step::kRename}) {
    for (int n = 1; n <= steps[k == Step::kSync ? 0 : 1]; ++n, ++kills) {
      SCOPED_TRACE(fmt::format("edition {}: killed at {} {}{}", a ? "A" : "B", faults::step_name(k), n,
                               upload ? ", the outbox sent" : ""));
      Trial t(edition);
      prepare_sales(t);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        faults::watch(t.root);
        faults::arm_kill(k, n);
        run_sales(t);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before the step";
      if (upload) upload_outbox(t);
      const auto& layout = a ? layouts::autocom::layout() : layouts::histmov::layout();
      const FieldDesc bumped = a ? kAucPag91 : kHisNumnf;
      const FieldDesc mark = a ? layouts::autocom::kAucExportado : layouts::histmov::kHisEnviado;
      const std::string store = (store_folder(t.root) / (std::string(layout.name) + ".VNL")).string();
      std::map<std::string, std::string> changed;  // key -> the field as the store system left it
      for (const std::string& record : layouts::testing::all_records(t.paths, layout)) {
        const std::string key(layout.prime_key().in(record));
        const RunResult bump = run({bin("vnl").string(), "bump", store, key, "--at",
                                    fmt::format("{}:{}", bumped.pos, bumped.len), "--times", "1"});
        ASSERT_EQ(bump.exit_code, 0) << bump.out << bump.err;
        changed[key] = bumped.in(layouts::testing::read_record(t.paths, layout, key));
      }
      run_sales(t);
      std::vector<std::string> received;
      for (const std::string& file : t.posted) {
        const auto lines = sales::testing::outbox_lines(file);
        ASSERT_TRUE(lines) << "a torn file was sent";
        received.insert(received.end(), lines->begin(), lines->end());
      }
      const auto left = published_lines(t.root);
      received.insert(received.end(), left.begin(), left.end());
      auto came = arrivals(received);
      if (a)  // edition A sends its sums of the last days with every run
        for (auto& [what, times] : came) times = what.starts_with("VENDAS|") ? 1 : times;
      EXPECT_EQ(came, sent) << "a sale or movement lost or sent twice";
      for (const std::string& record : layouts::testing::all_records(t.paths, layout)) {
        const std::string key(layout.prime_key().in(record));
        EXPECT_EQ(bumped.in(record), changed[key]) << "the store system's change was undone in " << key;
        EXPECT_EQ(mark.in(record), mark.in(layouts::testing::read_record(clean.paths, layout, key))) << key;
      }
    }
  }
  EXPECT_GT(kills, 2);
}

INSTANTIATE_TEST_SUITE_P(Editions, SalesExportKilled,
                         ::testing::Combine(::testing::Values(Edition::kValmera, Edition::kTornavi),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return fmt::format("{}{}", std::get<0>(info.param) == Edition::kValmera ? "A" : "B",
                                              std::get<1>(info.param) ? "TheOutboxSent" : "TheOutboxLeft");
                         });

// Each sync of the store files fails in turn: among them, the commit of a header's
// rewrite with an item's totals is lost while the item, the stock and the history of
// that item are committed (each file commits on its own). The run says so and tells
// the site nothing; the next run takes it back and books every line again, each header
// then holding its items' sums.
TEST(TransfersFaults, AHeaderRewriteLostWhileItsItemIsCommittedIsTakenBack) {
  int syncs = 0;
  {
    Trial clean(Edition::kTornavi);
    prepare_transfers(clean);
    faults::watch(store_folder(clean.root));
    run_transfers(clean);
    syncs = faults::count(Step::kSync);
    faults::stop();
  }
  ASSERT_GT(syncs, 0);
  int split = 0;  // faulted runs that left a header without its items' sums
  for (int n = 1; n <= syncs; ++n) {
    SCOPED_TRACE(fmt::format("store sync {} fails", n));
    Trial t(Edition::kTornavi);
    prepare_transfers(t);
    faults::watch(store_folder(t.root));
    faults::arm(Step::kSync, n, EIO);
    run_transfers(t);
    EXPECT_TRUE(faults::fired());
    faults::stop();
    const auto console = t.take_console();
    const auto left = transfers::testing::booking_faults(store_records(store_folder(t.root)), 3);
    if (std::any_of(left.begin(), left.end(), [](const std::string& f) { return f.ends_with("items' sums"); })) {
      ++split;
      EXPECT_FALSE(console.empty()) << "the run left a header without its items' sums and said nothing";
      EXPECT_TRUE(t.posted.empty()) << "the site heard of a run that is to be taken back";
    }
    run_transfers(t);
    transfers_completed(t);
  }
  EXPECT_GT(split, 0) << "no fault split a header from its items";
}

// A product's stock that cannot be rewritten (its file fails at that change's commit:
// each change committed on its own here, each sync of the store files failing in turn)
// is said as the line's failure: the line is not booked, no line after it is, and the
// next run settles what reached the files and books as an uninterrupted run. The
// transfers and the goods entries answer alike.
TEST(BookingFaults, AStockThatCannotBeRewrittenStopsTheBookingAtItsLine) {
  struct Job {
    const char* name;
    void (*prepare)(Trial&);
    void (*run)(Trial&);
    std::string not_booked;  // the console's line for the line, up to its reason
    std::string stopped;     // the console's line for the booking's stop
  } jobs[] = {
      {"transfers", prepare_transfers, run_transfers, cp1252("não lançada: estoque do produto"),
       "05-TRANSFERENCIAS: lançamentos interrompidos na linha"},
      {"goods entries", prepare_entries, run_entries, cp1252("não lançada nem confirmada ao site: estoque do produto"),
       "04-ENTRADAS: lançamento interrompido na entrada"},
  };
  records::Store::set_group_changes(1);
  for (Job& job : jobs) {
    SCOPED_TRACE(job.name);
    job.stopped = cp1252(job.stopped);
    int syncs = 0;
    {
      Trial clean(Edition::kTornavi);
      job.prepare(clean);
      faults::watch(store_folder(clean.root));
      job.run(clean);
      syncs = faults::count(Step::kSync);
      faults::stop();
    }
    int failed_stocks = 0;
    for (int n = 1; n <= syncs; ++n) {
      SCOPED_TRACE(fmt::format("store sync {} fails", n));
      Trial t(Edition::kTornavi);
      job.prepare(t);
      faults::watch(store_folder(t.root));
      faults::arm(Step::kSync, n, EIO);
      job.run(t);
      faults::stop();
      const auto console = t.take_console();
      const auto at = std::find_if(console.begin(), console.end(), [](const std::string& line) {
        return line.find("estoque do produto") != std::string::npos && line.find(cp1252("não gravado")) != std::string::npos;
      });
      if (at == console.end()) continue;
      ++failed_stocks;
      EXPECT_NE(at->find(job.not_booked), std::string::npos) << *at;
      ASSERT_NE(at + 1, console.end()) << "the booking went on after the stock's failure";
      EXPECT_TRUE((at + 1)->starts_with(job.stopped)) << *(at + 1);
      EXPECT_TRUE(t.posted.empty()) << "the site heard of a run whose changes are not all on file";
      job.run(t);
      if (std::string(job.name) == "transfers") {
        transfers_completed(t);
      } else {
        static const CleanEntries clean;
        EXPECT_EQ(snapshot(t.root), clean.after);
      }
    }
    EXPECT_GT(failed_stocks, 0) << "no fault met a stock's rewrite";
  }
  records::Store::set_group_changes(records::Store::kGroupChanges);
}

// A failed commit in the catalogue import is said in the system's style, without a
// line for every record after it, and the next run imports the whole catalogue again.
TEST(CatalogueImportFaults, AFailedCommitIsSaidOnceAndTheNextRunCompletes) {
  Trial t;
  prepare_catalogue(t);
  faults::watch(t.root);
  faults::arm(Step::kSync, 1, ENOSPC);
  run_catalogue(t);
  EXPECT_TRUE(faults::fired());
  faults::stop();
  // Said at the end of the run; where the group was committed by its age during the
  // walk, the record that met it and the walk's stop are named before.
  const auto console = t.take_console();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), catalogue::kCommitFailure);
  EXPECT_LE(console.size(), 3u);
  run_catalogue(t);
  EXPECT_TRUE(t.take_console().empty());
  const std::string product = read_record_in(t.root, "PRODUTO", "000101");
  EXPECT_EQ(layouts::produto::kProDescr1.in(std::string_view(product)), padded("CAFE NOVO", 40));
  EXPECT_EQ(layouts::produto::kProEstoque.in(std::string_view(product)), "0000125000@");
}

// The hook reaches the engine's own writes: a commit whose page write or sync fails
// is a failed commit ("30").
TEST(WriteFaultHook, ReachesTheRecordFilesCommits) {
  for (Step k : {Step::kWrite, Step::kSync}) {
    SCOPED_TRACE(faults::step_name(k));
    testing::ScratchFolder dir;
    const fs::path root = dir / "root";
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
