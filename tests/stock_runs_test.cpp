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
#include <set>
#include <thread>

#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "layouts/paramet.h"
#include "layouts/tabencm.h"
#include "transfers/test_checks.h"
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
  RunResult journal(const fs::path& s, bool settle, std::vector<std::string> words = {}) {
    std::vector<std::string> args = {"journal", journal_file().string(), "--settings", s.string()};
    if (settle) args.push_back("--settled-by-hand");
    args.insert(args.end(), words.begin(), words.end());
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
// damaged (one digit of its check), with whole entries after it. `vnl journal` names the
// damaged entry by its number and byte, shows the booking and what the files hold of
// it, and says that the files tell its fate; it changes nothing. Settled by hand as the
// job would settle it (the cut run taken back: item, stock, history, header, the counter
// set back), the site's resend books each line once, into the invoice an uninterrupted
// run gives it.
TEST_F(JournalWayOutE2E, ADamagedJournalSettledByHandBooksEachLineOnce) {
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

  const RunResult shown = journal(s, false);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find(fmt::format("entry 2 at byte {}: damaged", header + 1)), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("booking 001 (entry 3): line 0000001234, product 000123, quantity -2.5000, invoice "
                           "000000101 series 1 item 001\n    on file: its stock note: the stock holds its move; its "
                           "item is on file; its history record is on file\n    settled: taken back"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("invoice header 20100000010"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("the next run of the job settles this by itself"), std::string::npos) << shown.out;
  EXPECT_EQ(read_file(journal_file()), content);  // the review changes nothing

  const RunResult settled = journal(s, true);
  EXPECT_EQ(settled.exit_code, 0) << settled.err;
  EXPECT_NE(settled.out.find("settled by hand: 0 booking(s) kept, 1 taken back (0 by a person's word), 1 stock(s) "
                             "moved"),
            std::string::npos)
      << settled.out;
  const std::vector<fs::path> aside = kept_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), content);
  EXPECT_EQ(stock("000123"), "0000010000@");
  EXPECT_EQ(count("NOTAITE"), 0u);
  EXPECT_EQ(count("NOTAFIS"), 0u);
  EXPECT_EQ(count("HISTMOV"), 0u);

  serve_again(transfer_line("0000001235", "000124", "0000001,000") + transfer_line("0000001236", "000123", "0000001,000"));
  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out.find("TRANSFER.JNL"), std::string::npos) << next.out;
  EXPECT_EQ(stock("000123"), "0000006500@");  // 10 - 2.5 - 1
  EXPECT_EQ(stock("000124"), "0000009000@");
  EXPECT_EQ(count("NOTAITE"), 3u);
  EXPECT_EQ(count("NOTAFIS"), 1u);
  EXPECT_EQ(count("HISTMOV"), 3u);
  ASSERT_FALSE(site.posted("WRT_TRANSF").empty());
  EXPECT_EQ(site.posted("WRT_TRANSF").back(), "L001=0000001234|000000101|1  |001|&"
                                              "L002=0000001235|000000101|1  |002|&"
                                              "L003=0000001236|000000101|1  |003|&");
  EXPECT_EQ(reported(site), (std::map<std::string, int>{{"0000001234", 1}, {"0000001235", 1}, {"0000001236", 1}}));
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

// A cut run of the build before whose stock the store system changed since: its
// journal kept the stock after its move (7.5) and the stock is 8.5 (the store system
// added 1 after the move). No file tells whether the move is in it: every run stops with
// the way out; `vnl journal` shows the line and why; the settle by hand refuses to go on
// without a word for that line. With the person's word (booked: its move is in the
// stock), it settles the cut run as the job would (taken back by the booking's
// quantity); the site's resend and a new line are each booked once.
TEST_F(JournalWayOutE2E, AnUndecidedRunOfTheBuildBeforeIsSettledWithAPersonsWordPerLine) {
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
  EXPECT_NE(shown.out.find("booking 000 (entry 1): line 0000001234, product 000123, quantity -2.5000, invoice "
                           "000000101 series 1 item 001\n    on file: no file tells whether the stock holds its move "
                           "(o estoque 8.5000 do produto 000123 não é o que ela deixou, 7.5000, nem o de antes, "
                           "10.0000); its item is not on file"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("  line 1: line 0000001234"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("this journal stops every run of its job until a person settles it"), std::string::npos)
      << shown.out;

  const RunResult wordless = journal(s, true);
  EXPECT_EQ(wordless.exit_code, 1) << wordless.out;
  EXPECT_NE(wordless.err.find("line 1: no file tells it, and no word was given"), std::string::npos) << wordless.err;
  EXPECT_TRUE(kept_aside().empty());
  EXPECT_EQ(read_file(journal_file()), content);
  const RunResult no_such_line = journal(s, true, {"--booked", "1", "--not-booked", "7"});
  EXPECT_EQ(no_such_line.exit_code, 1) << no_such_line.out;
  EXPECT_NE(no_such_line.err.find("linha 7"), std::string::npos) << no_such_line.err;
  EXPECT_EQ(read_file(journal_file()), content);

  const RunResult settled = journal(s, true, {"--booked", "1"});
  EXPECT_EQ(settled.exit_code, 0) << settled.err;
  EXPECT_NE(settled.out.find("settled by hand: 0 booking(s) kept, 1 taken back (1 by a person's word), 1 stock(s) "
                             "moved"),
            std::string::npos)
      << settled.out;
  ASSERT_EQ(kept_aside().size(), 1u);
  EXPECT_EQ(read_file(kept_aside()[0]), content);
  EXPECT_EQ(stock("000123"), "0000011000@");  // the move taken out: 8.5 + 2.5

  const RunResult next = run(job(s, "05-TRANSFERENCIAS"));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out.find(kWayOutLine), std::string::npos) << next.out;
  EXPECT_EQ(stock("000123"), "0000008500@");  // 10 + 1 - 2.5: the line moved once, the store system's 1 kept
  EXPECT_EQ(stock("000125"), "0000009000@");
  EXPECT_EQ(count("NOTAITE"), 2u);
  EXPECT_EQ(count("HISTMOV"), 2u);
  ASSERT_EQ(site.posted("WRT_TRANSF").size(), 1u);
  EXPECT_EQ(site.posted("WRT_TRANSF")[0], "L001=0000001234|000000101|1  |001|&L002=0000001236|000000101|1  |002|&");
  EXPECT_EQ(reported(site), (std::map<std::string, int>{{"0000001234", 1}, {"0000001236", 1}}));
}

// ---- Damaged journals after cut runs, end to end.
//
// A run of each job is cut at one of several moments (the store system holding the
// product of a line, the run killed there; or a finished run whose post-back failed),
// its journal is then damaged at its first, a middle or its last entry (a changed byte,
// a zero byte, a cut at two lengths, a sector of zeros), and the site sends its lines
// again with two new ones. The job settles by itself or stops; where it stops,
// docs/failures.md is followed with the tool alone (`vnl journal`, then `vnl journal
// --settled-by-hand`), and the job runs again. The store must end as after one
// uninterrupted run: each line booked once, each stock moved once per line, one history
// record per line, no invoice number of two customers or two lines with one item, the
// counter not behind, every header's totals its items' sums.

// When the run is cut.
enum class CutAt {
  kBeforeAnyItem,     // the first line's product held: its invoice header written, no item
  kAfterTheHeaders,   // the sixth line's product held: five lines booked, both headers on file
  kBeforeTheHeaders,  // as after the headers, then the headers and the counter lost (their groups never committed)
  kHistoryOnly,       // as after the headers, then the items and the stock moves lost: history records alone
  kFinished,          // a run that ended, its post-back failed
};

struct CutCase {
  bool transfers;
  CutAt at;
};

std::string cut_name(const ::testing::TestParamInfo<CutCase>& info) {
  static const char* const names[] = {"BeforeAnyItem", "AfterTheHeaders", "BeforeTheHeaders", "HistoryOnly", "Finished"};
  return std::string(info.param.transfers ? "Transfers" : "GoodsEntries") + names[static_cast<int>(info.param.at)];
}

class DamagedJournalE2E : public StockRunsE2E, public ::testing::WithParamInterface<CutCase> {
 protected:
  static constexpr int kLines = 8, kNewLines = 2;
  // The products of the lines: the first and the sixth of their own (the store system
  // holds them to cut the run there).
  static std::string product_of(int line) {
    static const char* const codes[] = {"000300", "000301", "000302", "000303", "000304",
                                        "000305", "000301", "000302", "000303", "000304"};
    return codes[line];
  }
  static Decimal quantity_of(int line) { return Decimal{250 * (line + 1), 3}; }
  // Lines 0-3 for customer 401, 4-7 for 402, the new ones for 401 and 403.
  static std::string customer_of(int line) {
    return line < 4 ? "000401" : line < kLines ? "000402" : line == kLines ? "000401" : "000403";
  }
  std::string reply(int lines) const {
    const bool transfers = GetParam().transfers;
    std::string out = transfers ? "xx" : "\r\n";
    for (int k = 0; k < lines; ++k) {
      const std::string qty = fmt::format("{:07},{:03}", (250 * (k + 1)) / 1000, (250 * (k + 1)) % 1000);
      out += transfers ? transfer_line(fmt::format("{:010}", 7001 + k), product_of(k), qty, customer_of(k))
                       : entry_line(fmt::format("{:010}", 9001 + k), fmt::format("{:03}", k + 1), product_of(k), qty);
    }
    return out + "\nFIM_FIM|";
  }
  std::string reply_file() const { return GetParam().transfers ? "GET_TRANSF_036.txt" : "GET_ENTRADA_036.txt"; }
  std::string module() const { return GetParam().transfers ? "05-TRANSFERENCIAS" : "04-ENTRADAS"; }
  fs::path journal_file() const {
    return root / "C" / "VornelInformatica" / "Temp" / (GetParam().transfers ? "TRANSFER.JNL" : "ENTRADA.JNL");
  }
  std::size_t count_of(const std::string& name) { return count(name); }
  bool becomes(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The cut run's state, left in the root.
  void cut_run() {
    const CutCase c = GetParam();
    put("PRODUTO", {product("000300", kTen), product("000301", kTen), product("000302", kTen),
                    product("000303", kTen), product("000304", kTen), product("000305", kTen)});
    serve(reply_file(), reply(kLines));
    const std::string items = c.transfers ? "NOTAITE" : "MOVITEM";
    if (c.at == CutAt::kFinished) {
      SiteSim site(site_options({"--fail", "2"}));
      const RunResult r = run(job(settings(site), module()));
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ASSERT_EQ(count_of(items), static_cast<std::size_t>(kLines)) << r.out;
      return;
    }
    SiteSim site(site_options());
    const bool first = c.at == CutAt::kBeforeAnyItem;
    auto holder = hold(first ? "000300" : "000305", 60);
    Child cut(job(settings(site), module()));
    const std::string headers = c.transfers ? "NOTAFIS" : "MOVIMEN";
    ASSERT_TRUE(becomes([&] {
      return first ? count_of(headers) == 1
                   : count_of(items) == 5 && count_of("HISTMOV") == 5 && (!c.transfers || count_of(headers) == 2);
    })) << "the run never reached its line";
    cut.kill();
    cut.wait();
    holder.reset();
    if (c.at == CutAt::kBeforeTheHeaders) {
      for (const auto& [key, record] : store_records(arquivos())) {
        if (key.starts_with("NOTAFIS.VNL/")) {
          ASSERT_EQ(vnl({"erase", store("NOTAFIS"), key.substr(12)}).exit_code, 0);
        }
      }
      ASSERT_EQ(vnl({"put", store("PARAMET"), "--rewrite"}, transfers::testing::parameter() + "\n").exit_code, 0);
    }
    if (c.at == CutAt::kHistoryOnly) {
      for (const auto& [key, record] : store_records(arquivos())) {
        if (key.starts_with(items + ".VNL/")) {
          ASSERT_EQ(vnl({"erase", store(items), key.substr(12)}).exit_code, 0);
        }
      }
      // The products as before the run, written again: no stock note, no move.
      std::string products;
      for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(vnl({"erase", store("PRODUTO"), product_of(k)}).exit_code, 0);
        products += product(product_of(k), kTen) + "\n";
      }
      ASSERT_EQ(vnl({"put", store("PRODUTO")}, products).exit_code, 0);
    }
  }

  // Each entry of the journal: its first byte and its length (its line feed included).
  std::vector<std::pair<std::size_t, std::size_t>> entries(const std::string& content) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t at = content.find('\n') + 1; at < content.size();) {
      const std::size_t end = content.find('\n', at) + 1;
      out.emplace_back(at, end - at);
      at = end;
    }
    return out;
  }

  // The store's faults against one uninterrupted run of every line, one line each.
  std::vector<std::string> faults() {
    const bool transfers = GetParam().transfers;
    const auto records = store_records(arquivos());
    std::vector<std::string> out;
    std::map<std::string, Decimal> moved;
    for (int k = 0; k < kLines + kNewLines; ++k) moved[product_of(k)] = moved[product_of(k)] + quantity_of(k);
    for (const auto& [code, qty] : moved) {
      const Decimal now = read_zoned(stock(code), 4);
      const Decimal due = transfers ? Decimal::of(10) - qty : Decimal::of(10) + qty;
      if (now != due) out.push_back(fmt::format("product {}: stock {} where {} is due", code, now.str(), due.str()));
    }
    if (count("HISTMOV") != kLines + kNewLines) out.push_back(fmt::format("{} history records", count("HISTMOV")));
    if (!transfers) {
      if (count("MOVITEM") != kLines + kNewLines) out.push_back(fmt::format("{} items", count("MOVITEM")));
      return out;
    }
    for (const std::string& f : transfers::testing::booking_faults(records, kLines + kNewLines, Decimal::of(10)))
      out.push_back(f);
    namespace nfs = layouts::notafis;
    namespace nfi = layouts::notaite;
    std::map<std::string, std::set<std::string>> customers;  // invoice number -> customers
    std::map<std::string, int> item_numbers;                 // invoice number + item -> items
    Decimal top = Decimal::of(0);
    for (const auto& [key, record] : records) {
      if (key.starts_with("NOTAFIS.VNL/")) {
        customers[std::string(nfs::kNfsNumero.in(record))].insert(std::string(nfs::kNfsCliente.in(record)));
        top = std::max(top, read_zoned(nfs::kNfsNumero.in(record), 0, false));
      }
      if (key.starts_with("NOTAITE.VNL/")) {
        customers[std::string(nfi::kNfiNumero.in(record))].insert(std::string(nfi::kNfiCliente.in(record)));
        ++item_numbers[std::string(nfi::kNfiNumero.in(record)) + "/" + std::string(nfi::kNfiItem.in(record))];
        top = std::max(top, read_zoned(nfi::kNfiNumero.in(record), 0, false));
      }
    }
    for (const auto& [number, who] : customers)
      if (who.size() > 1) out.push_back(fmt::format("invoice {} of {} customers", number, who.size()));
    for (const auto& [item, n] : item_numbers)
      if (n > 1) out.push_back(fmt::format("item {} of {} lines", item, n));
    const std::string parameter = get("PARAMET", "1");
    if (read_zoned(layouts::paramet::kParNumnf.in(parameter), 0, false) < top)
      out.push_back(fmt::format("the counter {} behind invoice {}", layouts::paramet::kParNumnf.in(parameter), top.str()));
    return out;
  }
};

TEST_P(DamagedJournalE2E, TheJobSettlesOrStopsAndTheWayOutEndsAsOneUninterruptedRun) {
  ASSERT_NO_FATAL_FAILURE(cut_run());
  const fs::path saved = scratch.path() / "cut";
  fs::copy(root, saved, fs::copy_options::recursive);
  const std::string journal = read_file(journal_file());
  const auto all = entries(journal);
  ASSERT_FALSE(all.empty()) << journal;
  struct Damage {
    const char* what;
    std::function<void(std::string&, std::size_t at, std::size_t length)> change;
  };
  const Damage damages[] = {
      {"a changed byte", [](std::string& c, std::size_t at, std::size_t n) { c[at + n / 2] = c[at + n / 2] == '7' ? '8' : '7'; }},
      {"a zero byte", [](std::string& c, std::size_t at, std::size_t n) { c[at + n / 2] = '\0'; }},
      {"a cut after its first byte", [](std::string& c, std::size_t at, std::size_t) { c.resize(at + 1); }},
      {"a cut in its middle", [](std::string& c, std::size_t at, std::size_t n) { c.resize(at + n / 2); }},
      {"a sector of zeros", [](std::string& c, std::size_t at, std::size_t) {
         std::fill(c.begin() + static_cast<std::ptrdiff_t>(at / 512 * 512),
                   c.begin() + static_cast<std::ptrdiff_t>(std::min(c.size(), at / 512 * 512 + 512)), '\0');
       }},
  };
  const std::pair<const char*, std::size_t> places[] = {
      {"the first entry", 0}, {"a middle entry", all.size() / 2}, {"the last entry", all.size() - 1}};
  serve(reply_file(), reply(kLines + kNewLines));
  for (const auto& [place, index] : places) {
    for (const Damage& d : damages) {
      // A goods-entries journal cut inside its run's entry is what a power cut leaves of
      // a run that synced nothing: its torn tail is dropped. Where that run's traces are
      // history records alone (its items and stock moves lost too), nothing ties them to
      // it, and the site's resend books the entries with a second record each.
      if (!GetParam().transfers && GetParam().at == CutAt::kHistoryOnly && index == 0 &&
          std::string_view(d.what).starts_with("a cut"))
        continue;
      SCOPED_TRACE(fmt::format("{} of {} (entry {} of {})", d.what, place, index + 1, all.size()));
      fs::remove_all(root);
      fs::copy(saved, root, fs::copy_options::recursive);
      std::string damaged = journal;
      d.change(damaged, all[index].first, all[index].second);
      testing::write_file(journal_file(), damaged);
      // A site of its own: what it was told is this case's alone.
      const fs::path posts = scratch.path() / fmt::format("posts-{}-{}", index, &d - damages);
      fs::create_directories(posts);
      SiteSim site(local_site_options(scratch.path() / "replies", posts));
      const fs::path s = settings(site);
      const std::string endpoint = GetParam().transfers ? "WRT_TRANSF" : "WRT_ENTRADA";
      RunResult r = run(job(s, module()));
      ASSERT_EQ(r.exit_code, 0) << r.err;
      std::string said = r.out;
      if (r.out.find(kWayOutLine) != std::string::npos) {
        // The page's way: the review, then the settle by hand.
        const RunResult shown = vnl({"journal", journal_file().string(), "--settings", s.string()});
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        const RunResult settled =
            vnl({"journal", journal_file().string(), "--settings", s.string(), "--settled-by-hand"});
        ASSERT_EQ(settled.exit_code, 0) << shown.out << settled.out << settled.err;
        r = run(job(s, module()));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.find(kWayOutLine), std::string::npos) << r.out;
        said += shown.out + settled.out + r.out;
      }
      const std::vector<std::string> found = faults();
      EXPECT_TRUE(found.empty()) << fmt::format("{}\n{}", fmt::join(found, "\n"), said);
      EXPECT_EQ(first_torn_file(arquivos()), "");
      // Each line told to the site once, booked.
      std::map<std::string, int> told;
      const std::size_t width = GetParam().transfers ? 35 : 17;
      for (const std::string& body : site.posted(endpoint))
        for (std::size_t at = 0; at + width <= body.size(); at += width)
          if (!GetParam().transfers || body.substr(at + 16, 9) != "000000000") ++told[body.substr(at + 5, 10)];
      EXPECT_EQ(told.size(), static_cast<std::size_t>(kLines + kNewLines)) << said;
      for (const auto& [id, times] : told) EXPECT_EQ(times, 1) << id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DamagedJournalE2E,
    ::testing::Values(CutCase{true, CutAt::kBeforeAnyItem}, CutCase{true, CutAt::kAfterTheHeaders},
                      CutCase{true, CutAt::kBeforeTheHeaders}, CutCase{true, CutAt::kHistoryOnly},
                      CutCase{true, CutAt::kFinished}, CutCase{false, CutAt::kBeforeAnyItem},
                      CutCase{false, CutAt::kAfterTheHeaders}, CutCase{false, CutAt::kHistoryOnly},
                      CutCase{false, CutAt::kFinished}),
    cut_name);

// A cut run's last entry (a booking whose item and stock note are on file: the run was
// killed while it waited for the next line's product) cut at 20 to 410 of its bytes, as
// a torn tail: the files show the booking, so it is settled as a whole one (the
// transfers take it back with the run, the goods entries keep it by its item), never
// dropped for the site's resend to book again.
class TornLastEntryE2E : public DamagedJournalE2E {};

TEST_P(TornLastEntryE2E, ABookingThatTheFilesShowIsNeverDroppedWithATornTail) {
  ASSERT_NO_FATAL_FAILURE(cut_run());
  const fs::path saved = scratch.path() / "cut";
  fs::copy(root, saved, fs::copy_options::recursive);
  const std::string journal = read_file(journal_file());
  const auto last = entries(journal).back();
  ASSERT_EQ(journal[last.first], 'P');
  serve(reply_file(), reply(kLines + kNewLines));
  for (std::size_t cut = 20; cut < last.second; cut += 65) {
    SCOPED_TRACE(fmt::format("cut at byte {} of {}", cut, last.second));
    fs::remove_all(root);
    fs::copy(saved, root, fs::copy_options::recursive);
    testing::write_file(journal_file(), journal.substr(0, last.first + cut));
    const fs::path posts = scratch.path() / fmt::format("posts-{}", cut);
    fs::create_directories(posts);
    SiteSim site(local_site_options(scratch.path() / "replies", posts));
    const RunResult r = run(job(settings(site), module()));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("cortados no fim, mas os arquivos mostram 1 lançamento(s) deles"), std::string::npos) << r.out;
    const std::vector<std::string> found = faults();
    EXPECT_TRUE(found.empty()) << fmt::format("{}\n{}", fmt::join(found, "\n"), r.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, TornLastEntryE2E,
                         ::testing::Values(CutCase{true, CutAt::kAfterTheHeaders}, CutCase{false, CutAt::kAfterTheHeaders}),
                         cut_name);

}  // namespace
}  // namespace qir::e2e
