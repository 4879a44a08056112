// The sales export in the monitors: the main window's FORÇAR and GERAL commands and the
// 08:10 check running the real job, and a whole hour's step end to end: the monitor
// program in virtual time exports a store's sales, and the upload that follows posts
// them to the site simulator through real wget, byte for byte.
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/records/test_support.h"
#include "programs/windows.h"
#include "sales/test_support.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

using sales::testing::Item;
using sales::testing::Movement;
using sales::testing::product;
using sales::testing::Sale;

Sale store_sale() {
  Sale s;
  s.payments = {{"01", "100.00"}, {"06", "50.00"}};
  return s;
}
std::vector<Item> store_items() {
  Item f, cancelled, taxed;
  f.item = "001";
  f.amount = "40.00";
  f.rate = "0";
  f.sittrib = 'F';
  cancelled.item = "002";
  cancelled.cancelled = 'S';
  taxed.item = "003";
  taxed.amount = "110.00";
  return {f, cancelled, taxed};
}
const std::string kVendasFile = "L001=VENDAS|000123|20240229|265|00000025000|000000833|000001000|&";
const std::string kSalesFile =
    "L001=AUTOCOM|265|00000101|AB|2024-02-29|14:35|00001500@|ABCD1234|000001234|CX0001|X|&"
    "L002=AUTOPAG|265|00000101|01|   |00001000@|&"
    "L003=AUTOPAG|265|00000101|06|   |00000500@|&"
    "L004=AUTOIMP|265|00000101|FF    |00000004000|00000000000|&"
    "L005=AUTOIMP|265|00000101|18,00 |00000011000|00000001980|&"
    "L006=AUTOITE|265|00000101|001|000123|00000000200|00000000500|00000001000|&"
    "L007=AUTOITE|265|00000101|003|000123|00000000200|00000000500|00000001000|&";

// In one process: the real windows of edition A, the store's files on the program's root.
class SalesCommands : public sales::testing::SalesTest {
 protected:
  explicit SalesCommands(Edition edition = Edition::kValmera) : SalesTest(edition) {
    programs::register_monitor_windows(program);
    clock.set(2024, 3, 1, 9, 0, 0);
    make_store({product("000123")}, {Movement{}}, {store_sale()}, store_items());
  }
  const char* module() const { return program.edition == Edition::kTornavi ? "MonitorTornaviQIR" : "MonitorValmeraQIR"; }
  char mark() { return layouts::autocom::kAucExportado.in(std::string_view(sale("00000101")))[0]; }
};

// GERAL (Ctrl+F8): both passes, every sale again; FORÇAR (Ctrl+F5): the sales pass
// only. Neither adds a status line or a log line.
TEST_F(SalesCommands, GeralAndForcarRunTheSalesExport) {
  ASSERT_TRUE(runtime.open_form(module()));
  const auto status_before = front.status_lines;
  ASSERT_TRUE(runtime.shortcut(module(), "Ctrl+F8"));
  EXPECT_EQ(outbox_contents(), (std::vector<std::string>{kVendasFile, kSalesFile}));
  EXPECT_EQ(mark(), '*');

  empty_outbox();
  ASSERT_TRUE(runtime.shortcut(module(), "Ctrl+F5"));
  EXPECT_EQ(outbox_contents(), std::vector<std::string>{""});  // exported already: nothing new
  empty_outbox();
  ASSERT_TRUE(runtime.click(module(), "Bt_FORCAR1"));
  EXPECT_EQ(outbox_contents(), (std::vector<std::string>{kVendasFile, kSalesFile}));
  EXPECT_EQ(front.status_lines, status_before);
  EXPECT_TRUE(front.console_lines.empty());
  runtime.click(module(), "Bt_Sair");
}

class SalesCommandsB : public SalesCommands {
 protected:
  SalesCommandsB() : SalesCommands(Edition::kTornavi) {}
};

TEST_F(SalesCommandsB, EditionBHasNoForcedSalesExport) {
  ASSERT_TRUE(runtime.open_form(module()));
  EXPECT_FALSE(runtime.shortcut(module(), "Ctrl+F5"));
  EXPECT_FALSE(runtime.shortcut(module(), "Ctrl+F8"));
  EXPECT_TRUE(outbox_names().empty());
  runtime.click(module(), "Bt_Sair");
}

// The programs themselves, their store made by vnl.
class SalesExportE2E : public ::testing::Test {
 protected:
  SalesExportE2E() {
    fs::create_directories(fs::path(store("PARAMET")).parent_path());
    for (const char* name : {"PARAMET", "PRODUTO", "HISTMOV", "AUTOCOM", "AUTOITE"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name}).exit_code, 0) << name;
    std::string parameter = layouts::paramet::layout().initial;
    parameter[0] = '1';
    layouts::paramet::kParCodiemp.put(parameter, "265");
    put("PARAMET", {parameter});
    put("PRODUTO", {product("000123")});
    put("HISTMOV", {Movement{}.record()});
    put("AUTOCOM", {store_sale().record()});
    std::vector<std::string> items;
    for (const Item& i : store_items()) items.push_back(i.record());
    put("AUTOITE", items);
    fs::create_directories(dir_.path() / "posts");
  }

  fs::path root() const { return dir_.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  std::string store(const std::string& name) const {
    return (root() / "C" / "VornelInformatica" / "QIR" / "Arquivos" / (name + ".VNL")).string();
  }
  static RunResult vnl(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), bin("vnl").string());
    return run(args, input);
  }
  void put(const std::string& name, const std::vector<std::string>& records) {
    std::string input;
    for (const std::string& r : records) input += r + "\n";
    EXPECT_EQ(vnl({"put", store(name)}, input).exit_code, 0) << name;
  }
  std::string sale_mark() {
    const std::string got = vnl({"get", store("AUTOCOM"), "00000101"}).out;
    return got.size() >= 1060 ? got.substr(1059, 1) : "missing";
  }
  // What two exports at once on the root leave: the second said so and exported
  // nothing; the movements and the sale went once, each in one file; the sale is marked.
  void expect_the_second_gave_up_and_each_went_once(const RunResult& second) {
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out,
              "***** OUTRA EXPORTACAO DE VENDAS EM ANDAMENTO (C:\\VornelInformatica\\Temp\\MARCAS.JNL): VENDAS NAO "
              "GERADAS *****\n");
    std::vector<std::string> contents;
    for (const auto& name : platform::testing::file_names(outbox())) contents.push_back(read_file(outbox() / name));
    EXPECT_EQ(contents, (std::vector<std::string>{kVendasFile, kSalesFile}));
    EXPECT_EQ(sale_mark(), "*");
  }
  fs::path settings(const std::string& host) {
    const fs::path file = dir_.path() / "settings.toml";
    std::ofstream(file) << fmt::format(
        "root = \"root\"\nwget = \"wget\"\ncommand-timeout = 30\nmaker-host = \"127.0.0.254\"\n"
        "valmera-host = \"{0}\"\ntornavi-host = \"{0}\"\n",
        host);
    return file;
  }

  ScratchFolder dir_;
};

// The 08:10 check of edition A: the sales export ("VENDASG": the movements summed, the
// sale exported and marked), then the upload of both files to the own server.
TEST_F(SalesExportE2E, TheTenPastCheckExportsTheSalesAndTheUploadPostsThem) {
  SiteSimOptions o;
  o.posts = dir_.path() / "posts";
  o.host = "127.0.0.1";
  SiteSim site(o);
  const auto r = run({bin("MonitorValmeraQIR").string(), "--settings", settings(site.address()).string(), "--at",
                      "2024-03-01T08:09:00", "--for", "61s"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("08:10 - Vendas - Gerar ...\n08:10 - >>> Fim\n08:10 - Transmitir p/ nuvem ...\n08:10 - >>> Fim"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(site.posted("WRT_BANCO"), (std::vector<std::string>{kVendasFile, kSalesFile}));
  EXPECT_TRUE(platform::testing::file_names(outbox()).empty());
  EXPECT_EQ(sale_mark(), "*");
}

// --job with --at: one run in virtual time, its outbox files named by that clock.
TEST_F(SalesExportE2E, OneRunInVirtualTimeNamesItsFilesByThatClock) {
  const auto r = run({bin("MonitorValmeraQIR").string(), "--root", root().string(), "--job", "02-VENDAS", "--set",
                      "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(platform::testing::file_names(outbox()),
            (std::vector<std::string>{"2024030108100000.txt", "2024030108100001.txt"}));
  EXPECT_EQ(read_file(outbox() / "2024030108100000.txt"), kVendasFile);
  EXPECT_EQ(read_file(outbox() / "2024030108100001.txt"), kSalesFile);
  EXPECT_EQ(sale_mark(), "*");

  // Edition B on the same store: the history pass only (6 days back), the movement marked.
  const auto b = run({bin("MonitorTornaviQIR").string(), "--root", root().string(), "--job", "02-VENDAS", "--at",
                      "2024-03-01T08:10:00"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  // Its file takes the next free hundredth: no outbox file is ever emptied.
  EXPECT_EQ(platform::testing::file_names(outbox()).size(), 3u);
  EXPECT_EQ(read_file(outbox() / "2024030108100002.txt"), kVendasFile);
  const std::string movement = vnl({"get", store("HISTMOV"), Movement{}.key()}).out;
  EXPECT_EQ(movement.substr(233, 1), "S");
}

// Two exports of edition A at once on one root (the monitor's "VENDASG" and one run by
// hand): the first holds the root's export for all of its passes, the history pass and
// its work file ARQSOR included. Here the store system holds a product, so the first
// run waits in its history pass; the second waits its two seconds, says so and exports
// nothing; the first then exports the movements and the sale once.
TEST_F(SalesExportE2E, ASecondExportWhileTheFirstIsInItsHistoryPassSaysSoAndExportsNothing) {
  const fs::path work = root() / "C" / "VornelInformatica" / "Temp" / "ARQSOR.VNL";
  const std::vector<std::string> by_hand{bin("MonitorValmeraQIR").string(), "--root", root().string(), "--job",
                                         "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"};
  records::testing::Child store_system(
      std::vector<std::string>{bin("vnl").string(), "lock", store("PRODUTO"), "000123", "--seconds", "20"});
  ASSERT_EQ(store_system.line(), "locked");
  records::testing::Child first(by_hand);
  while (!fs::exists(work)) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // in its history pass
  const auto second = run(by_hand);
  store_system.kill();
  EXPECT_EQ(first.wait(), 0);
  expect_the_second_gave_up_and_each_went_once(second);
}

// A person empties the temporary folder (its marks journal, work file and their locks
// gone) while an export of edition A is in its sales pass, held there by a sale that the
// store system holds; a second export started then still finds the first one's lock,
// says so and exports nothing. The first puts its journal back under its name before it
// publishes the sale, and leaves it empty at its end: the movements and the sale go
// once, each in one file.
TEST_F(SalesExportE2E, ASecondExportAfterTheTemporaryFolderIsEmptiedUnderTheFirstSaysSoAndExportsNothing) {
  const std::vector<std::string> by_hand{bin("MonitorValmeraQIR").string(), "--root", root().string(), "--job",
                                         "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"};
  records::testing::Child store_system(
      std::vector<std::string>{bin("vnl").string(), "lock", store("AUTOCOM"), "00000101", "--seconds", "30"});
  ASSERT_EQ(store_system.line(), "locked");
  records::testing::Child first(by_hand);
  // The history pass's file published: the first is in its sales pass, at the held sale.
  const fs::path vendas = outbox() / "2024030108100000.txt";
  while (!fs::exists(vendas)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  empty_temp_folder(root());
  const auto second = run(by_hand);
  store_system.kill();
  EXPECT_EQ(first.wait(), 0);
  expect_the_second_gave_up_and_each_went_once(second);
  const fs::path journal = root() / "C" / "VornelInformatica" / "Temp" / "MARCAS.JNL";
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(read_file(journal), "");
}

// The store system rewrites a sale (a new time and amount) after the sales pass read it
// and before its mark: the pass marks it all the same, keeping the store system's
// bytes, and the next run sends it no second time. The moment: the sale's 18th tax rate
// shows a message box once the sale and its items are read; the store system holds the
// next sale meanwhile, so the pass waits there, before it publishes and marks.
TEST_F(SalesExportE2E, ASaleRewrittenAfterItsReadIsMarkedAndGoesOnce) {
  Sale later = store_sale();
  later.number = "00000102";
  later.date = "20240301";
  put("AUTOCOM", {later.record()});
  std::string items;
  for (int r = 1; r <= 18; ++r) {
    Item i;
    i.item = fmt::format("{:03}", r);
    i.amount = "1.00";
    i.rate = fmt::format("{}.00", r);
    items += i.record() + "\n";
  }
  ASSERT_EQ(vnl({"put", store("AUTOITE"), "--rewrite"}, items).exit_code, 0);
  const std::vector<std::string> by_hand{bin("MonitorValmeraQIR").string(), "--root", root().string(), "--job",
                                         "02-VENDAS", "--set", "W-CHAMADA=VENDAS", "--at", "2024-03-01T08:10:00"};

  records::testing::Child holder(std::vector<std::string>{bin("vnl").string(), "lock", store("AUTOCOM"), "00000102",
                                                          "--seconds", "600", "--until-input"});
  ASSERT_EQ(holder.line(), "locked");
  records::testing::Child monitor(by_hand);
  ASSERT_EQ(monitor.line(), "[mensagem] Excesso de Al\u00edquotas de ICMS !!!");  // sale 101 read
  Sale rewritten = store_sale();
  rewritten.time = "1600";
  rewritten.total = "99.00";
  ASSERT_EQ(vnl({"put", store("AUTOCOM"), "--rewrite"}, rewritten.record() + "\n").exit_code, 0);
  holder.tell('\n');
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(monitor.wait(), 0);

  rewritten.mark = '*';
  EXPECT_EQ(vnl({"get", store("AUTOCOM"), "00000101"}).out, rewritten.record() + "\n")
      << "the sale was left unmarked, or a byte of the store system's was undone";
  const auto again = run({bin("MonitorValmeraQIR").string(), "--root", root().string(), "--job", "02-VENDAS", "--set",
                          "W-CHAMADA=VENDAS", "--at", "2024-03-01T08:20:00"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::string as_read = "AUTOCOM|265|00000101|AB|2024-02-29|14:35|00001500@";
  int sent = 0;
  for (const auto& name : platform::testing::file_names(outbox())) {
    const std::string file = read_file(outbox() / name);
    for (auto at = file.find("AUTOCOM|265|00000101|"); at != std::string::npos;
         at = file.find("AUTOCOM|265|00000101|", at + 1)) {
      EXPECT_EQ(file.substr(at, as_read.size()), as_read);
      ++sent;
    }
  }
  EXPECT_EQ(sent, 1) << "the site gets the sale " << sent << " times";
}

// A work file that an earlier run left behind, half made (the 4096 bytes that a full
// disk or a power cut leaves) or of other attributes, stops no pass: each run makes it
// anew and exports its lines.
TEST_F(SalesExportE2E, AWorkFileThatAnEarlierRunLeftStopsNoPass) {
  const fs::path work = root() / "C" / "VornelInformatica" / "Temp" / "ARQSOR.VNL";
  int n = 0;
  for (const auto& leave : std::vector<std::function<void()>>{
           [&] { platform::testing::write_file(work, std::string(4096, '\0')); },
           [&] { platform::testing::write_file(work, "half a page"); },
           [&] {
             fs::remove(work);
             ASSERT_EQ(vnl({"create", work.string(), "--length", "47", "--key", "1:14"}).exit_code, 0);
           }}) {
    SCOPED_TRACE(n);
    fs::remove_all(outbox());
    leave();
    const auto r = run({bin("MonitorTornaviQIR").string(), "--root", root().string(), "--job", "02-VENDAS", "--at",
                        fmt::format("2024-03-01T08:1{}:00", n++)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(platform::testing::file_names(outbox()).size(), 1u);
    EXPECT_EQ(read_file(outbox() / platform::testing::file_names(outbox())[0]), n == 1 ? kVendasFile : "");
  }
}

// The work file made on a full disk: the run gives up with its console line and a
// diagnostic on standard error that says why, and ends as a program does (no signal);
// once there is room again, the next run exports. The disk is a memory disk of its own (as root, as CI runs).
TEST_F(SalesExportE2E, AWorkFileMadeOnAFullDiskGivesAStatusAndALineNeverASignal) {
  const fs::path temp = root() / "C" / "VornelInformatica" / "Temp";
  fs::create_directories(temp);
  if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "no memory disk (not root)";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{temp};
  {
    std::ofstream fill(temp / "FILL.TMP", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  for (const char* edition : {"MonitorValmeraQIR", "MonitorTornaviQIR"}) {
    SCOPED_TRACE(edition);
    const auto r = run({bin(edition).string(), "--root", root().string(), "--job", "02-VENDAS", "--set",
                        "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("***** ERRO NO ARQUIVO DE TRABALHO ARQSOR (STATUS 30) *****\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Arquivo C:\\VornelInformatica\\Temp\\ARQSOR.VNL n\u00e3o aberto: disco cheio (status 30) !!!\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("ARQSOR.VNL"), std::string::npos) << r.out;
  }
  fs::remove(temp / "FILL.TMP");
  fs::remove_all(outbox());
  const auto r = run({bin("MonitorTornaviQIR").string(), "--root", root().string(), "--job", "02-VENDAS", "--at",
                      "2024-03-01T08:10:00"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(platform::testing::file_names(outbox()).size(), 1u);
  EXPECT_EQ(read_file(outbox() / platform::testing::file_names(outbox())[0]), kVendasFile);
}

}  // namespace
}  // namespace qir::e2e
