// The runs that move stocks (the transfers and the goods entries) as bad luck meets
// them, with real processes: the programs, `vnl` as the store system, real store files,
// real wget against the site simulator.
//   - a run killed, then the store system (or the goods entries) changing the same
//     stocks, then the next run: every stock is its start, moved once by each booking,
//     plus the other programs' changes;
//   - two runs of one job on one root at once: the second waits, then gives up with a
//     console line; every line is booked once;
//   - a run whose temporary folder is emptied under it and whose post-back fails: the
//     next run books nothing twice;
//   - a second monitor on a root is refused at its start; the uploader may run beside;
//   - the goods entries on a full disk: the next run, with room again, books every
//     entry once and acknowledges it once.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "platform/records/test_support.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/small_disk.h"
#include "transfers/testing.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
namespace pro = layouts::produto;
using records::testing::Child;
using transfers::testing::product;

constexpr const char* kTen = "0000010000@";  // a stock of 10.0000

// A transfer line and an entry line of the site's replies.
std::string transfer_line(std::string_view id, std::string_view product, std::string_view qty,
                          std::string_view customer = "000456") {
  return fmt::format("\n        {}{}{}{}", id, product, qty, customer);
}
std::string entry_line(std::string_view id, std::string_view item, std::string_view product, std::string_view qty) {
  return fmt::format("\nENTRADA:{}012345678{}{}{}", id, item, product, qty);
}

// A Tornavi shop of company 036: the transfers' and the goods entries' files, products
// 000123 and 000124 with a stock of 10 each, and a simulator serving both jobs.
class StockRunsE2E : public CatalogueStores {
 protected:
  StockRunsE2E() : CatalogueStores("036") {
    for (const char* name : {"PARAMET", "USUARIO", "HISTMOV", "NOTAFIS", "NOTAITE", "MOVIMEN", "MOVITEM"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name, "--replace"}).exit_code, 0) << name;
    put("PARAMET", {transfers::testing::parameter()});
    std::string ncm = layouts::tabencm::layout().initial;
    layouts::tabencm::kNcmChave.put(ncm, "1234567801");
    put("TABENCM", {ncm});
    put("PRODUTO", {product("000123", kTen), product("000124", kTen)});
  }

  void put(const std::string& name, const std::vector<std::string>& records) {
    std::string input;
    for (const std::string& r : records) input += r + "\n";
    EXPECT_EQ(vnl({"put", store(name)}, input).exit_code, 0) << name;
  }
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& [key, record] : store_records(arquivos())) n += key.starts_with(name + ".VNL/") ? 1 : 0;
    return n;
  }
  std::string stock(const std::string& code) {
    const std::string p = get("PRODUTO", code);
    return p.empty() ? "" : std::string(pro::kProEstoque.in(p));
  }
  // Waits (up to 30 s) until the committed stock of `code` is `value`.
  bool stock_becomes(const std::string& code, const std::string& value) {
    for (int i = 0; i < 600; ++i) {
      if (stock(code) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The settings of the jobs: real time, the simulator as the store's own server.
  fs::path settings(const SiteSim& site) {
    const fs::path file = scratch.path() / "settings.toml";
    std::ofstream(file) << fmt::format("root = \"{}\"\nwget = \"wget\"\ntornavi-host = \"{}\"\ncommand-timeout = 60\n",
                                       root.string(), site.address());
    return file;
  }
  std::vector<std::string> job(const fs::path& settings, const std::string& module, const std::string& program = "MonitorTornaviQIR") {
    return {bin(program).string(), "--settings", settings.string(), "--job", module, "--set", "W-DATREF=15032024"};
  }
  // `vnl lock` holding the product `code` for `seconds`, once it holds it.
  std::unique_ptr<Child> hold(const std::string& code, int seconds) {
    auto holder = std::make_unique<Child>(
        std::vector<std::string>{bin("vnl").string(), "lock", store("PRODUTO"), code, "--seconds", std::to_string(seconds)});
    EXPECT_EQ(holder->line(), "locked");
    return holder;
  }
  RunResult bump(const std::string& code, int times) {
    return vnl({"bump", store("PRODUTO"), code, "--at", fmt::format("{}:{}", pro::kProEstoque.pos, pro::kProEstoque.len),
                "--decimals", "4", "--signed", "--times", std::to_string(times)});
  }
};

// A transfers run books line 1 (2.500 of 000123) and waits for line 2's product, which
// the store system holds; it is killed there. Before the next run, another program
// raises 000123 by 1: the store system itself, or the goods entries. The next run takes
// the cut run back by the booking's own quantity and books both lines once: 000123
// holds 10 - 2.5 + 1, whatever moved it between.
class CutTransfersE2E : public StockRunsE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(CutTransfersE2E, AnotherProgramsChangeBeforeTheNextRunKeepsEveryStockExact) {
  const bool entries = GetParam();  // the goods entries raise it, else `vnl bump`
  serve("GET_TRANSF_036.txt", "xx" + transfer_line("0000001234", "000123", "0000002,500") +
                                  transfer_line("0000001235", "000124", "0000001,000") + "\nFIM_FIM|");
  serve("GET_ENTRADA_036.txt", "\r\n" + entry_line("0000000001", "001", "000123", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options());
  const fs::path s = settings(site);
  {
    auto holder = hold("000124", 60);
    Child cut(job(s, "05-TRANSFERENCIAS"));
    ASSERT_TRUE(stock_becomes("000123", "0000007500@")) << "line 1 never committed";
    cut.kill();
    cut.wait();
    if (entries) {
      const RunResult e = run(job(s, "04-ENTRADAS"));
      EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
    } else {
      EXPECT_EQ(bump("000123", 1).exit_code, 0);
    }
    EXPECT_EQ(stock("000123"), "0000008500@");
  }  // the store system lets 000124 go
  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("rodada interrompida acertada: 0 lançamento(s) mantido(s), 1 desfeito(s); 1 estoque(s) "
                          "movido(s)"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(stock("000123"), "0000008500@");  // 10 - 2.5 + 1
  EXPECT_EQ(stock("000124"), "0000009000@");  // 10 - 1
  EXPECT_EQ(count("NOTAITE"), 2u);
  EXPECT_EQ(count("NOTAFIS"), 1u);
  EXPECT_EQ(count("HISTMOV"), entries ? 3u : 2u);
  ASSERT_FALSE(site.posted("WRT_TRANSF").empty());
  EXPECT_EQ(site.posted("WRT_TRANSF").back(), "L001=0000001234|000000101|1  |001|&"
                                              "L002=0000001235|000000101|1  |002|&");
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

INSTANTIATE_TEST_SUITE_P(Between, CutTransfersE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TheGoodsEntries" : "TheStoreSystem"; });

// `vnl lock` holding the record `code` of `file` from when it says so until it is told
// (tell()): the test lets go once it has seen what it waits for.
std::unique_ptr<Child> hold_until_let_go(const std::string& file, const std::string& code) {
  auto holder = std::make_unique<Child>(
      std::vector<std::string>{bin("vnl").string(), "lock", file, code, "--seconds", "600", "--until-input"});
  EXPECT_EQ(holder->line(), "locked");
  return holder;
}

// Two runs of one job at once on one root, as they are, and with the temporary folder
// emptied by hand under the first (its run lock and journal gone): the second waits for
// the lock that the first still holds all the same.
class SecondRunE2E : public StockRunsE2E, public ::testing::WithParamInterface<bool> {
 protected:
  void empty_temp_when_asked() {
    if (GetParam()) empty_temp_folder(root);
  }
  // A first run of the job `module` with the settings `s`, whose post-back the site
  // refuses: once its first line has moved product 000123's stock to `first_stock`, it
  // waits for product 000124, which the store system holds; the temporary folder is
  // emptied then, when asked, and the store system lets the product go.
  void first_run_whose_post_back_fails(const fs::path& s, const char* module, const std::string& first_stock) {
    auto holder = hold_until_let_go(store("PRODUTO"), "000124");
    Child first(job(s, module));
    ASSERT_TRUE(stock_becomes("000123", first_stock));
    empty_temp_when_asked();
    holder->tell('\n');
    EXPECT_EQ(holder->wait(), 0);
    EXPECT_EQ(first.wait(), 0);
  }
};
INSTANTIATE_TEST_SUITE_P(TempFolder, SecondRunE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EmptiedUnderTheFirst" : "Kept"; });

// Two transfers runs at once on one root: the first waits for a product the store
// system holds; the second waits for the first's run lock, gives up with one console
// line and books nothing. Each line is booked once, into one invoice. The store system
// lets the product go only once the second run has ended, however long it took.
TEST_P(SecondRunE2E, ASecondTransfersRunWaitsThenGivesUpAndBooksNothing) {
  serve("GET_TRANSF_036.txt", "xx" + transfer_line("0000001234", "000123", "0000002,500") +
                                  transfer_line("0000001235", "000124", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options());
  const fs::path s = settings(site);
  auto holder = hold_until_let_go(store("PRODUTO"), "000124");
  Child first(job(s, "05-TRANSFERENCIAS"));
  ASSERT_TRUE(stock_becomes("000123", "0000007500@"));
  empty_temp_when_asked();
  const auto started = std::chrono::steady_clock::now();
  const RunResult second = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("05-TRANSFERENCIAS: outra rodada desta rotina nesta raiz não terminou em 5 s"),
            std::string::npos)
      << second.out;
  holder->tell('\n');
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(count("NOTAFIS"), 1u);
  EXPECT_EQ(count("NOTAITE"), 2u);
  EXPECT_EQ(stock("000123"), "0000007500@");
  EXPECT_EQ(stock("000124"), "0000009000@");
  EXPECT_EQ(site.posted("WRT_TRANSF").size(), 1u);
  EXPECT_EQ(site.requests().size(), 2u);  // the first run's download and post-back only
}

// A transfers run whose temporary folder is emptied under it (its run journal gone
// from its name) and whose post-back does not reach the site: the next run gets the
// same lines again, and books none of them a second time (the first run's journal
// knows them); their returns go again.
TEST_P(SecondRunE2E, ANextRunBooksNothingTwiceWhenTheFirstsPostBackFailed) {
  serve("GET_TRANSF_036.txt", "xx" + transfer_line("0000001234", "000123", "0000002,500") +
                                  transfer_line("0000001235", "000124", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options({"--fail", "2:500"}));  // the first run's post-back
  const fs::path s = settings(site);
  first_run_whose_post_back_fails(s, "05-TRANSFERENCIAS", "0000007500@");
  EXPECT_TRUE(site.posted("WRT_TRANSF").empty());

  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(count("NOTAFIS"), 1u);
  EXPECT_EQ(count("NOTAITE"), 2u);
  EXPECT_EQ(stock("000123"), "0000007500@");
  EXPECT_EQ(stock("000124"), "0000009000@");
  EXPECT_EQ(site.posted("WRT_TRANSF"), std::vector<std::string>{"L001=0000001234|000000101|1  |001|&"
                                                                "L002=0000001235|000000101|1  |002|&"});
}

// The same for the goods entries (whose items tell what was booked).
TEST_P(SecondRunE2E, ANextEntriesRunBooksNothingTwiceWhenTheFirstsPostBackFailed) {
  serve("GET_ENTRADA_036.txt", "\r\n" + entry_line("0000000001", "001", "000123", "0000005,000") +
                                   entry_line("0000000002", "002", "000124", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options({"--fail", "2:500"}));  // the first run's post-back
  const fs::path s = settings(site);
  first_run_whose_post_back_fails(s, "04-ENTRADAS", "0000015000@");
  EXPECT_TRUE(site.posted("WRT_ENTRADA").empty());

  const RunResult next = run(job(s, "04-ENTRADAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(stock("000123"), "0000015000@");
  EXPECT_EQ(stock("000124"), "0000011000@");
  EXPECT_EQ(count("HISTMOV"), 2u);
  EXPECT_EQ(count("MOVITEM"), 2u);
  EXPECT_EQ(site.posted("WRT_ENTRADA"), std::vector<std::string>{"L001=0000000001|&L002=0000000002|&"});
}

// The same for the goods entries: the second run writes no history record twice.
TEST_P(SecondRunE2E, ASecondEntriesRunWaitsThenGivesUpAndBooksNothing) {
  serve("GET_ENTRADA_036.txt", "\r\n" + entry_line("0000000001", "001", "000123", "0000005,000") +
                                   entry_line("0000000002", "002", "000124", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options());
  const fs::path s = settings(site);
  auto holder = hold_until_let_go(store("PRODUTO"), "000124");
  Child first(job(s, "04-ENTRADAS"));
  // The first entry is on file once the run waits for the second's product.
  for (int i = 0; i < 600 && count("MOVITEM") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(count("MOVITEM"), 1u);
  empty_temp_when_asked();
  const RunResult second = run(job(s, "04-ENTRADAS"));
  EXPECT_NE(second.out.find("04-ENTRADAS: outra rodada desta rotina nesta raiz não terminou em 5 s"),
            std::string::npos)
      << second.out;
  holder->tell('\n');
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(stock("000123"), "0000015000@");
  EXPECT_EQ(stock("000124"), "0000011000@");
  EXPECT_EQ(count("HISTMOV"), 2u);
  EXPECT_EQ(site.posted("WRT_ENTRADA"), std::vector<std::string>{"L001=0000000001|&L002=0000000002|&"});
}

// A second monitor on a root where one runs, of either edition, is refused at its
// start with exit code 2 and a message naming the root, its monitor lock there or
// removed by hand (the temporary folder emptied); the uploader may run beside it.
TEST_P(SecondRunE2E, ASecondMonitorIsRefusedAtItsStartAndTheUploaderMayRunBeside) {
  const std::vector<std::string> monitor = {bin("MonitorTornaviQIR").string(), "--root", root.string(),
                                            "--front-end", "console"};
  Child first(monitor);
  ASSERT_TRUE(first.line().starts_with("Sistema inicializado ..."));
  empty_temp_when_asked();
  for (const char* program : {"MonitorTornaviQIR", "MonitorValmeraQIR"}) {
    SCOPED_TRACE(program);
    const RunResult second = run({bin(program).string(), "--root", root.string(), "--for", "1s", "--at",
                                  "2026-03-02T07:00:00", "--front-end", "console"});
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_NE(second.err.find("another monitor runs on the root " + root.string()), std::string::npos) << second.err;
    EXPECT_EQ(second.out, "");
  }
  const RunResult uploader = run({bin("QirNuvemSubir").string(), "--root", root.string(), "--front-end", "console"});
  EXPECT_EQ(uploader.exit_code, 0) << uploader.err;
  first.kill();
  first.wait();
  // Once the first has gone, a monitor starts.
  const RunResult later = run({bin("MonitorValmeraQIR").string(), "--root", root.string(), "--for", "1s", "--at",
                               "2026-03-02T07:00:00", "--front-end", "console"});
  EXPECT_EQ(later.exit_code, 0) << later.err;
}

// The goods entries on a disk that fills during the run, at four sizes of free room:
// whatever the run left, the next run, with room again, leaves each stock raised by its
// entry once, and each entry acknowledged once over both runs.
TEST_F(StockRunsE2E, GoodsEntriesOnAFullDiskAreEachBookedAndAcknowledgedOnce) {
  constexpr int kEntries = 30;
  std::string reply = "\r\n";
  std::vector<std::string> products;
  for (int e = 1; e <= kEntries; ++e) {
    products.push_back(product(fmt::format("{:06}", 200 + e), kTen));
    reply += fmt::format("\nENTRADA:{:010}0{:08}{:03}{:06}{:07},000", e, 4000 + e / 5, e % 5 + 1, 200 + e, e);
  }
  serve("GET_ENTRADA_036.txt", reply + "\nFIM_FIM|");
  SiteSim site(site_options());
  const fs::path s = settings(site);
  // What a clean run adds to the store files.
  const auto size_of_store = [&] {
    std::uintmax_t n = 0;
    for (const auto& f : fs::directory_iterator(arquivos())) n += f.file_size();
    return n;
  };
  put("PRODUTO", products);
  const fs::path clean_copy = scratch.path() / "clean";
  fs::copy(arquivos(), clean_copy, fs::copy_options::recursive);
  const std::uintmax_t before = size_of_store();
  ASSERT_EQ(run(job(s, "04-ENTRADAS")).exit_code, 0);
  const std::uintmax_t growth = size_of_store() - before;
  for (const int eighths : {1, 2, 3, 5}) {
    SCOPED_TRACE(fmt::format("{}/8 of a run's room", eighths));
    fs::remove_all(arquivos());
    fs::remove(root / "C" / "VornelInformatica" / "Temp" / "ENTRADA.JNL");
    SmallStore disk(arquivos());
    for (const auto& f : fs::directory_iterator(clean_copy)) fs::copy_file(f.path(), arquivos() / f.path().filename());
    const std::size_t posted_before = site.posted("WRT_ENTRADA").size();
    disk.leave_room(growth * eighths / 8);
    const RunResult full = disk.run_on_it(job(s, "04-ENTRADAS"));
    EXPECT_EQ(full.exit_code, 0) << full.err;
    const auto told = site.posted("WRT_ENTRADA");
    EXPECT_TRUE(told.size() == posted_before || told.back().size() < 17 * kEntries) << "the disk never filled";
    disk.grow();
    const RunResult next = run(job(s, "04-ENTRADAS"));
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(first_torn_file(arquivos()), "");
    for (int e = 1; e <= kEntries; ++e)
      EXPECT_EQ(read_zoned(stock(fmt::format("{:06}", 200 + e)), 4), Decimal::of(10 + e)) << "entry " << e;
    EXPECT_EQ(count("MOVITEM"), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(count("HISTMOV"), static_cast<std::size_t>(kEntries));
    std::map<std::string, int> acknowledged;
    const auto posts = site.posted("WRT_ENTRADA");
    for (std::size_t p = posted_before; p < posts.size(); ++p)
      for (std::size_t at = 0; at + 17 <= posts[p].size(); at += 17) ++acknowledged[posts[p].substr(at + 5, 10)];
    for (int e = 1; e <= kEntries; ++e) EXPECT_EQ(acknowledged[fmt::format("{:010}", e)], 1) << "entry " << e;
    for (const auto& f : fs::directory_iterator(arquivos())) fs::remove(f.path());  // the disk goes empty
  }
}

// Tried as a new user would: two edition-B monitors started on one root, the store
// system bumping stocks all the while, a site that sends each transfer line until a
// post-back has taken it (and the same goods entries every time), thirty minutes of
// virtual time (the entries and the transfers at each ten-minute mark). One monitor is
// refused at its start; every transfer line is booked exactly once, reported once with
// its invoice, and every stock is its start, less its transfers, plus its entries, plus
// the store system's bumps.
TEST_F(StockRunsE2E, TriedAsANewUserTwoMonitorsTheStoreSystemAndThirtyMinutes) {
  constexpr int kLines = 20, kBumps = 150;
  const std::vector<std::string> codes = {"000123", "000124", "000301", "000302"};
  put("PRODUTO", {product("000301", kTen), product("000302", kTen)});
  std::string transfers = "xx";
  for (int i = 0; i < kLines; ++i)
    transfers += transfer_line(fmt::format("{:010}", 7000 + i), codes[i % 4], "0000000,250", fmt::format("{:06}", 400 + i / 4));
  serve("GET_TRANSF_036.txt", transfers + "\nFIM_FIM|");
  serve("GET_ENTRADA_036.txt", "\r\n" + entry_line("0000000001", "001", "000123", "0000003,000") +
                                   entry_line("0000000002", "002", "000301", "0000001,500") + "\nFIM_FIM|");
  SiteSim site(site_options({"--drop-returned"}));
  const fs::path s = settings(site);
  const std::vector<std::string> monitor = {bin("MonitorTornaviQIR").string(), "--settings", s.string(), "--at",
                                            "2026-03-02T09:58:30", "--for", "30m", "--front-end", "console"};
  // The store system, bumping two of the products as the monitor runs.
  std::vector<std::unique_ptr<Child>> store_system;
  for (const char* code : {"000124", "000301"})
    store_system.push_back(std::make_unique<Child>(std::vector<std::string>{
        bin("vnl").string(), "bump", store("PRODUTO"), code, "--at",
        fmt::format("{}:{}", pro::kProEstoque.pos, pro::kProEstoque.len), "--decimals", "4", "--signed", "--times",
        std::to_string(kBumps), "--pause-us", "200", "--rest-us", "20000"}));
  Child first(monitor);
  ASSERT_TRUE(first.line().starts_with("Sistema inicializado ..."));
  const RunResult second = run(monitor);
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_NE(second.err.find("another monitor runs on the root"), std::string::npos) << second.err;
  std::string said;
  for (std::string line; !(line = first.line()).empty();) said += line + "\n";
  EXPECT_EQ(first.wait(), 0);
  for (auto& bumper : store_system) EXPECT_EQ(bumper->wait(), 0);
  // Every line booked once, and reported once with its invoice.
  EXPECT_EQ(count("NOTAITE"), static_cast<std::size_t>(kLines)) << said;
  std::map<std::string, int> reported;
  for (const std::string& body : site.posted("WRT_TRANSF"))
    for (std::size_t at = 0; at + 35 <= body.size(); at += 35)
      if (body.substr(at + 16, 9) != "000000000") ++reported[body.substr(at + 5, 10)];
  EXPECT_EQ(reported.size(), static_cast<std::size_t>(kLines));
  for (const auto& [id, times] : reported) EXPECT_EQ(times, 1) << id;
  // Every stock exact: 5 lines of 0.25 each, the entries once, the bumps.
  const std::map<std::string, std::string> expected = {
      {"000123", "10 - 1.25 + 3"}, {"000124", "10 - 1.25 + 150"}, {"000301", "10 - 1.25 + 1.5 + 150"}, {"000302", "10 - 1.25"}};
  const std::map<std::string, Decimal> value = {{"000123", *Decimal::parse("11.75")},
                                                {"000124", *Decimal::parse("158.75")},
                                                {"000301", *Decimal::parse("160.25")},
                                                {"000302", *Decimal::parse("8.75")}};
  for (const auto& [code, v] : value) EXPECT_EQ(read_zoned(stock(code), 4), v) << code << ": " << expected.at(code);
  EXPECT_EQ(count("MOVITEM"), 2u);
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

// The transfers' replies as wget brings them from the site, read up to their end:
// an empty reply books nothing and its empty return file is still posted; a reply
// without "FIM_FIM|" books each line read whole before its end (a cut last line is
// none) and posts their return lines, and says the missing tag on standard error.
TEST_F(StockRunsE2E, ATransfersReplyIsReadUpToItsEndWithOrWithoutItsEndTag) {
  struct Case {
    const char* what;
    std::string reply;
    std::size_t items;     // items on file afterwards
    std::string posted;    // the return file posted
    bool said;             // the missing tag said on standard error
  } cases[] = {
      {"an empty reply", "", 0, "", false},
      {"two whole lines and a cut one, no end tag",
       "xx" + transfer_line("0000001234", "000123", "0000002,500") +
           transfer_line("0000001235", "000124", "0000001,000") + "\n        00000012",
       2, "L001=0000001234|000000101|1  |001|&L002=0000001235|000000101|1  |002|&", true},
  };
  SiteSim site(site_options());
  const fs::path s = settings(site);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    serve("GET_TRANSF_036.txt", c.reply);
    const RunResult r = run(job(s, "05-TRANSFERENCIAS"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count("NOTAITE"), c.items);
    const auto posted = site.posted("WRT_TRANSF");
    ASSERT_EQ(posted.size(), k + 1) << r.out;
    EXPECT_EQ(posted.back(), c.posted);
    EXPECT_EQ(r.err.find("05-TRANSFERENCIAS: resposta do site sem FIM_FIM|") != std::string::npos, c.said) << r.err;
    EXPECT_EQ(r.out.find("FIM_FIM|"), std::string::npos) << r.out;
  }
  EXPECT_EQ(stock("000123"), "0000007500@");
  EXPECT_EQ(stock("000124"), "0000009000@");
}

// ---- The way out of a journal that stops every run of its job.

constexpr std::string_view kWayOutLine = "(o que fazer: docs/failures.md, \"A run journal that stops every run\")";

class JournalWayOutE2E : public StockRunsE2E {
 protected:
  fs::path journal_file() const { return root / "C" / "VornelInformatica" / "Temp" / "TRANSFER.JNL"; }
  RunResult journal(const fs::path& s, bool settle) {
    std::vector<std::string> args = {"journal", journal_file().string(), "--settings", s.string()};
    if (settle) args.push_back("--settled-by-hand");
    return vnl(args);
  }
  // The transfers run after the settle by hand: the site sends line 0000001234 again,
  // with `more` after it; a run books only the lines that no run booked.
  void serve_again(const std::string& more) {
    serve("GET_TRANSF_036.txt", "xx" + transfer_line("0000001234", "000123", "0000002,500") + more + "\nFIM_FIM|");
  }
  // Each line id that the post-backs reported with an invoice, and how often.
  std::map<std::string, int> reported(const SiteSim& site) {
    std::map<std::string, int> out;
    for (const std::string& body : site.posted("WRT_TRANSF"))
      for (std::size_t at = 0; at + 35 <= body.size(); at += 35)
        if (body.substr(at + 16, 9) != "000000000") ++out[body.substr(at + 5, 10)];
    return out;
  }
  std::vector<fs::path> kept_aside() const {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(journal_file().parent_path()))
      if (f.path().filename().string().starts_with("TRANSFER.JNL.")) out.push_back(f.path());
    return out;
  }
};

// A transfers run books line 0000001234 (2.5 of 000123) and is killed while it waits
// for line 0000001235's product; the command that would settle it by hand meanwhile
// waits for the run's lock and gives up. Then the journal's invoice header entry is
// damaged (one digit of its check), with whole entries after it: every run stops before
// it asks the site, naming the journal and the way out. `vnl journal` shows the booking
// and what the files prove of it; once settled by hand, the site's resend of the line
// gets its return line and is not booked again, and the two lines that no run booked
// are booked once.
TEST_F(JournalWayOutE2E, ADamagedJournalSettledByHandBooksOnlyTheLinesNoRunBooked) {
  serve("GET_TRANSF_036.txt", "xx" + transfer_line("0000001234", "000123", "0000002,500") +
                                  transfer_line("0000001235", "000124", "0000001,000") + "\nFIM_FIM|");
  SiteSim site(site_options());
  const fs::path s = settings(site);
  {
    auto holder = hold("000124", 60);
    Child cut(job(s, "05-TRANSFERENCIAS"));
    ASSERT_TRUE(stock_becomes("000123", "0000007500@")) << "line 1 never committed";
    const RunResult refused = journal(s, true);  // the run holds its lock
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_NE(refused.err.find("a run of the job still holds"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    cut.kill();
    cut.wait();
  }
  EXPECT_TRUE(kept_aside().empty());
  std::string content = read_file(journal_file());
  const std::size_t header = content.find("\nH");
  ASSERT_NE(header, std::string::npos) << content;
  const std::size_t check = content.find('\n', header + 1) - 8;
  ASSERT_NE(content.find("\nP", header), std::string::npos) << "a whole entry after the damaged one";
  content[check] = content[check] == '0' ? '1' : '0';
  testing::write_file(journal_file(), content);

  const std::size_t asked = site.requests().size();
  for (int run_no = 0; run_no < 2; ++run_no) {
    const RunResult stopped = run(job(s, "05-TRANSFERENCIAS"));
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_NE(stopped.out.find("TRANSFER.JNL danificado (entrada"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find(kWayOutLine), std::string::npos) << stopped.out;
  }
  EXPECT_EQ(site.requests().size(), asked);
  EXPECT_EQ(read_file(journal_file()), content);

  const RunResult shown = journal(s, false);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("booking 001: line 0000001234, product 000123, quantity -2.5000, invoice 000000101 series 1 "
                           "item 001\n    on file: the stock note on file: the stock (7.5000) holds its move; its "
                           "item is on file\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find(fmt::format("damaged: entry 2 at byte {},", header + 1)), std::string::npos) << shown.out;
  EXPECT_EQ(read_file(journal_file()), content);  // the review changes nothing

  const RunResult settled = journal(s, true);
  EXPECT_EQ(settled.exit_code, 0) << settled.err;
  EXPECT_NE(settled.out.find("cut run settled by hand: 1 booking(s) (0000001234) kept as booked"), std::string::npos)
      << settled.out;
  const std::vector<fs::path> aside = kept_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), content);

  serve_again(transfer_line("0000001235", "000124", "0000001,000") + transfer_line("0000001236", "000123", "0000001,000"));
  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out.find(kWayOutLine), std::string::npos) << next.out;
  EXPECT_EQ(stock("000123"), "0000006500@");  // 10 - 2.5 - 1
  EXPECT_EQ(stock("000124"), "0000009000@");
  EXPECT_EQ(count("NOTAITE"), 3u);
  EXPECT_EQ(count("HISTMOV"), 3u);
  ASSERT_FALSE(site.posted("WRT_TRANSF").empty());
  EXPECT_NE(site.posted("WRT_TRANSF").back().find("L001=0000001234|000000101|1  |001|&"), std::string::npos)
      << site.posted("WRT_TRANSF").back();
  EXPECT_EQ(reported(site), (std::map<std::string, int>{{"0000001234", 1}, {"0000001235", 1}, {"0000001236", 1}}));
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

// A cut run of the build before whose stock the store system changed since: its
// journal kept the stock after its move (7.5) and the stock is 8.5. Every run stops
// with the way out; `vnl journal` shows the booking and the stock; settled by hand,
// the resent line is not booked again and a new one is.
TEST_F(JournalWayOutE2E, AnUndecidedRunOfTheBuildBeforeSettledByHandBooksOnlyTheNewLine) {
  put("PRODUTO", {product("000125", kTen)});
  ASSERT_EQ(vnl({"put", store("PRODUTO"), "--rewrite"}, product("000123", "0000008500@") + "\n").exit_code, 0);
  std::string history = layouts::histmov::layout().initial;
  layouts::histmov::kHisProduto.put(history, "000123");
  testing::write_file(journal_file(), "QIR TRANSFER JOURNAL 4\nP" +
                                          transfers::return_body("0000001234", "000000101", "1", "001") +
                                          "201000000101" "1  " "00C000456" "001" "000123" "0000010000@" "0000007500@" +
                                          history);
  const std::string content = read_file(journal_file());
  serve_again(transfer_line("0000001236", "000125", "0000001,000"));
  SiteSim site(site_options());
  const fs::path s = settings(site);

  const RunResult stopped = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  EXPECT_NE(stopped.out.find("o estoque 8.5000 do produto 000123 não é o que ela deixou, 7.5000, nem o de antes, "
                             "10.0000: nada acertado"),
            std::string::npos)
      << stopped.out;
  EXPECT_NE(stopped.out.find(kWayOutLine), std::string::npos) << stopped.out;
  EXPECT_TRUE(site.requests().empty());

  const RunResult shown = journal(s, false);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("booking 000: line 0000001234, product 000123, quantity -2.5000, invoice 000000101 series 1 "
                           "item 001\n    on file: no stock note (a run of the build before): the stock is 8.5000, its "
                           "move left 7.5000; its item is not on file\n"),
            std::string::npos)
      << shown.out;

  const RunResult settled = journal(s, true);
  EXPECT_EQ(settled.exit_code, 0) << settled.err;
  EXPECT_NE(settled.out.find("cut run settled by hand: 1 booking(s) (0000001234) kept as booked"), std::string::npos)
      << settled.out;
  ASSERT_EQ(kept_aside().size(), 1u);
  EXPECT_EQ(read_file(kept_aside()[0]), content);

  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out.find(kWayOutLine), std::string::npos) << next.out;
  EXPECT_EQ(stock("000123"), "0000008500@");  // as the person left it
  EXPECT_EQ(stock("000125"), "0000009000@");
  EXPECT_EQ(count("NOTAITE"), 1u);
  ASSERT_EQ(site.posted("WRT_TRANSF").size(), 1u);
  EXPECT_NE(site.posted("WRT_TRANSF")[0].find("L001=0000001234|000000101|1  |001|&"), std::string::npos)
      << site.posted("WRT_TRANSF")[0];
  EXPECT_EQ(reported(site), (std::map<std::string, int>{{"0000001234", 1}, {"0000001236", 1}}));
}

}  // namespace
}  // namespace qir::e2e
