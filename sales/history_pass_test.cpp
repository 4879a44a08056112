// The history pass through the window 02-VENDAS: sums per product and day, VENDAS lines,
// and edition B's sent marks, which follow the publish of their lines.
#include "sales/history_pass.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/records/test_support.h"
#include "sales/arqsor.h"
#include "sales/test_checks.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

using testing::all_records;
using testing::Movement;
using testing::product;

Movement at(std::string product, std::string date, std::string time = "0800", std::string seq = "001") {
  Movement m;
  m.product = std::move(product);
  m.date = std::move(date);
  m.time = std::move(time);
  m.seq = std::move(seq);
  return m;
}

Movement with_quantity(Movement m, std::string quantity) {
  m.quantity = std::move(quantity);
  return m;
}

std::string vendas(std::string_view line, std::string_view product, std::string_view date, std::string_view sums) {
  return fmt::format("L{}=VENDAS|{}|{}|265|{}|&", line, product, date, sums);
}

class HistoryPassA : public testing::SalesTest {
 protected:
  HistoryPassA() { clock.set(2024, 3, 1, 8, 10, 0); }
};

TEST_F(HistoryPassA, OneMovementGivesExactlyOneVendasLine) {
  make_store({product("000123")}, {Movement{}});
  run_window("VENDASG");
  EXPECT_EQ(outbox_names(), std::vector<std::string>{"2024030108100000.txt"});
  EXPECT_EQ(outbox_contents(),
            std::vector<std::string>{"L001=VENDAS|000123|20240229|265|00000025000|000000833|000001000|&"});
  EXPECT_TRUE(front.console_lines.empty()) << ::testing::PrintToString(front.console_lines);
}

// From the start date (base date 1 March minus 3 days) on, with no upper limit; one line
// per product and day, by product and then by day; products without movements add nothing.
TEST_F(HistoryPassA, MovementsFromTheStartDateOnByProductAndDay) {
  make_store({product("000100"), product("000123"), product("000200"), product("000300")},
             {
                 at("000100", "20240226", "2359", "999"),  // the day before the start date
                 at("000100", "20240227", "0000", "000"),  // the start date at 00:00
                 at("000123", "20240229", "0800", "001"),
                 at("000123", "20240229", "0900", "002"),  // the same day: one line
                 at("000123", "20240305", "0800", "001"),  // after the base date
                 at("000150", "20240229"),                 // a product that PRODUTO lacks
                 at("000300", "20240101"),                 // before the start only
             });
  run_window("VENDASG");
  ASSERT_EQ(outbox_contents().size(), 1u);
  EXPECT_EQ(outbox_contents()[0], vendas("001", "000100", "20240227", "00000025000|000000833|000001000") +
                                      vendas("002", "000123", "20240229", "00000050000|000001666|000002000") +
                                      vendas("003", "000123", "20240305", "00000025000|000000833|000001000"));
}

TEST_F(HistoryPassA, MinusTwoThenPlusFiveOnOneDayGivesSeven) {
  Movement minus = with_quantity(at("000123", "20240229", "0800", "001"), "-2");
  Movement plus = with_quantity(at("000123", "20240229", "0810", "001"), "5");
  for (Movement* m : {&minus, &plus}) m->price = m->factor = m->value4 = "1";
  make_store({product("000123")}, {minus, plus});
  run_window("VENDASG");
  EXPECT_EQ(outbox_contents(),
            std::vector<std::string>{vendas("001", "000123", "20240229", "00000070000|000000700|000000700")});
}

TEST_F(HistoryPassA, NoAcceptedMovementLeavesOneEmptyOutboxFile) {
  Movement entry = at("000123", "20240229");
  entry.type = "103";
  for (const std::vector<std::string>& products :
       std::vector<std::vector<std::string>>{{product("000123")}, {}}) {
    empty_outbox();
    make_store(products, {entry});
    run_window("VENDASG");
    EXPECT_EQ(outbox_contents(), std::vector<std::string>{""});
    // The work file is emptied at every pass and stays on disk.
    EXPECT_TRUE(all_records(paths, arqsor::layout()).empty());
  }
}

TEST_F(HistoryPassA, FiveHundredAndOneProductDaysMakeTwoFiles) {
  std::vector<std::string> products;
  std::vector<Movement> movements;
  for (int p = 1; p <= 167; ++p) {
    products.push_back(product(fmt::format("{:06}", p)));
    for (const char* day : {"20240227", "20240228", "20240229"}) movements.push_back(at(fmt::format("{:06}", p), day));
  }
  make_store(products, movements);
  run_window("VENDASG");
  const auto files = outbox_contents();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].size(), 500u * 65);
  EXPECT_EQ(files[0].substr(0, 65), vendas("001", "000001", "20240227", "00000025000|000000833|000001000"));
  EXPECT_EQ(files[0].substr(499 * 65), vendas("500", "000167", "20240228", "00000025000|000000833|000001000"));
  EXPECT_EQ(files[1], vendas("001", "000167", "20240229", "00000025000|000000833|000001000"));
}

// The work folder is made when it is missing; a work file that cannot be made gives the
// pass up before any line is written. A temporary folder that cannot be made at all
// (a file in its place) stops the run before any pass: the marks journal, which the
// run holds for all of its passes, lies there too.
TEST_F(HistoryPassA, TheWorkFolderIsMadeOrThePassGivenUp) {
  make_store({product("000123")}, {Movement{}});
  std::filesystem::remove_all(host(places::kTempFolder));
  run_window("VENDASG");
  EXPECT_EQ(outbox_contents().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(host(places::kSalesWork)));

  empty_outbox();
  std::filesystem::remove_all(host(places::kSalesWork));
  std::filesystem::create_directories(host(places::kSalesWork) / "in the way");
  run_window("VENDASG");
  EXPECT_TRUE(outbox_names().empty());
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_EQ(front.console_lines[0].rfind("***** ERRO NO ARQUIVO DE TRABALHO ARQSOR", 0), 0u) << front.console_lines[0];
  // Why, naming the file, in a diagnostic.
  ASSERT_EQ(front.diagnostic_lines.size(), 1u);
  EXPECT_EQ(front.diagnostic_lines[0].rfind("Arquivo C:\\VornelInformatica\\Temp\\ARQSOR.VNL ", 0), 0u)
      << front.diagnostic_lines[0];

  front.console_lines.clear();
  std::filesystem::remove_all(host(places::kTempFolder));
  qir::testing::write_file(host(places::kTempFolder), "a file where the folder should be");
  run_window("VENDASG");
  EXPECT_TRUE(outbox_names().empty());
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_EQ(front.console_lines[0].rfind("***** C:\\VornelInformatica\\Temp\\MARCAS.JNL NAO ABERTO", 0), 0u)
      << front.console_lines[0];
}

class HistoryPassB : public testing::SalesTest {
 protected:
  HistoryPassB() : SalesTest(Edition::kTornavi) { clock.set(2025, 1, 3, 8, 10, 0); }

  // The movement as stored, without its sent mark, and the mark.
  std::pair<std::string, char> stored(const Movement& m) {
    std::string r = movement(m);
    if (r.empty()) return {"missing", '?'};
    const char mark = layouts::histmov::kHisEnviado.in(r)[0];
    layouts::histmov::kHisEnviado.in(r)[0] = ' ';
    return {r, mark};
  }
};

// Each summed movement carries "S" after the run, every other byte as it was; a second
// run sends nothing; the movements that were not summed keep their mark as it was.
TEST_F(HistoryPassB, SummedMovementsAreMarkedAndSentOnce) {
  Movement a = at("000123", "20241228", "0000", "000");  // the start date: 3 January minus 6 days
  Movement b = at("000123", "20250102", "1000", "001");
  Movement c = at("000124", "20250103");
  Movement before = at("000123", "20241227", "2359", "001");
  Movement wrong_type = at("000124", "20250103", "0900", "002");
  wrong_type.type = "211";
  Movement sent = at("000124", "20250103", "1000", "003");
  sent.sent = 'S';
  const std::vector<Movement> all = {a, b, c, before, wrong_type, sent};
  make_store({product("000123"), product("000124")}, all);
  run_window("");
  EXPECT_EQ(outbox_contents(),
            std::vector<std::string>{vendas("001", "000123", "20241228", "00000025000|000000833|000001000") +
                                     vendas("002", "000123", "20250102", "00000025000|000000833|000001000") +
                                     vendas("003", "000124", "20250103", "00000025000|000000833|000001000")});
  for (const Movement& m : all) {
    Movement unmarked = m;
    unmarked.sent = ' ';
    const bool summed = &m == &all[0] || &m == &all[1] || &m == &all[2];
    EXPECT_EQ(stored(m), std::pair(unmarked.record(), summed ? 'S' : m.sent)) << m.key();
  }
  EXPECT_TRUE(testing::marks_without_lines(paths, "265", {sent.key()}).empty());

  empty_outbox();
  run_window("VENDASG");  // edition B does not read W-CHAMADA
  EXPECT_EQ(outbox_contents(), std::vector<std::string>{""});
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(HistoryPassB, AnOutboxThatCannotBeWrittenMarksNothing) {
  const std::vector<Movement> all = {at("000123", "20250102"), at("000123", "20250103")};
  make_store({product("000123")}, all);
  qir::testing::write_file(host(places::kOutboxFolder), "a file where the folder should be");
  run_window("");
  for (const Movement& m : all) EXPECT_EQ(stored(m).second, ' ') << m.key();
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_EQ(front.console_lines[0].rfind("***** VENDAS NAO GERADAS: ", 0), 0u) << front.console_lines[0];

  // Once the outbox can be written, the next run sends them and marks them.
  std::filesystem::remove(host(places::kOutboxFolder));
  run_window("");
  EXPECT_EQ(outbox_contents().size(), 1u);
  for (const Movement& m : all) EXPECT_EQ(stored(m).second, 'S') << m.key();
}

// A movement that the store system holds is waited for, then summed and marked once.
TEST_F(HistoryPassB, AMovementHeldByTheStoreSystemIsWaitedFor) {
  const Movement held = at("000123", "20250102");
  make_store({product("000123")}, {held, at("000123", "20250103")});
  records::testing::Child store_system(
      std::vector<std::string>{records::testing::vnl_path(), "lock", store("HISTMOV"), held.key(), "--seconds", "0.5"});
  ASSERT_EQ(store_system.line(), "locked");
  run_window("");
  EXPECT_EQ(store_system.wait(), 0);
  EXPECT_EQ(outbox_contents(),
            std::vector<std::string>{vendas("001", "000123", "20250102", "00000025000|000000833|000001000") +
                                     vendas("002", "000123", "20250103", "00000025000|000000833|000001000")});
  EXPECT_EQ(stored(held).second, 'S');
  EXPECT_TRUE(front.console_lines.empty());
}

}  // namespace
}  // namespace qir::sales
