// The settle of a transfers run that the build before left cut: its journal kept each
// stock as it was before and after the move, and no note. The run is taken back whole;
// a stock moves back only where it still holds the value that the cut run left, stays
// where it holds the value before the move, and is left alone, with a console line,
// where another program changed it since.
#include "transfers/settle.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/testing.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

namespace pro = layouts::produto;
using layouts::testing::all_records;
using layouts::testing::make_store_file;

class SettleOfTheBuildBefore : public qir::testing::ProgramTest {
 protected:
  // A journal of the build before with one booking of product 000123: stock 100.0000
  // before the move of -2.500, 97.5000 after it.
  void write_journal() {
    const std::string key = "201000000101" "1  " "00C000456" "001";
    std::string history = layouts::histmov::layout().initial;
    layouts::histmov::kHisProduto.put(history, "000123");
    const std::string pending = "P" + return_body("0000001234", "000000101", "1", "001") + key + "000123" +
                                "0000100000@" "0000097500@" + history;
    qir::testing::write_file(journal_file(), "QIR TRANSFER JOURNAL 4\n" + pending);
  }
  std::filesystem::path journal_file() const { return host("C:\\VornelInformatica\\Temp\\TRANSFER.JNL"); }

  Settled settle(std::string_view stock) {
    make_store_file(paths, pro::layout(), {testing::product("000123", stock)});
    make_store_file(paths, layouts::histmov::layout());
    make_store_file(paths, layouts::notaite::layout());
    std::filesystem::create_directories(journal_file().parent_path());
    write_journal();
    RunJournal journal(kTransfersJournal, journal_file());
    std::string why;
    EXPECT_TRUE(journal.load(&why)) << why;
    StoreFile produto(paths, pro::layout()), histmov(paths, layouts::histmov::layout()),
        items(paths, layouts::notaite::layout());
    for (StoreFile* f : {&produto, &histmov, &items}) EXPECT_TRUE(f->open(records::OpenMode::kUpdate).ok());
    const LockWait wait = [](const std::function<records::Status()>& read) { return read(); };
    const ConsoleLine say = [&](std::string_view line) { said.emplace_back(line); };
    const Settled s = settle_bookings(journal, {produto, histmov, items}, true, wait, say, "TRANSF");
    for (StoreFile* f : {&produto, &histmov, &items}) f->close();
    return s;
  }
  std::string stock_on_file() {
    const auto products = all_records(paths, pro::layout());
    return products.empty() ? "" : std::string(pro::kProEstoque.in(std::string_view(products[0])));
  }
  std::vector<std::string> said;
};

TEST_F(SettleOfTheBuildBefore, AStockMovesBackOnlyWhereItHoldsWhatTheCutRunLeft) {
  const struct Case {
    const char* what;
    const char* stock;     // the stock found by the next run
    const char* after;     // the stock after the settle
    std::size_t moved, unproven;
  } cases[] = {
      {"the move reached the file", "0000097500@", "0000100000@", 1, 0},
      {"the move never reached the file", "0000100000@", "0000100000@", 0, 0},
      {"the store system added 1 since the move", "0000098500@", "0000098500@", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    said.clear();
    const Settled s = settle(c.stock);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.taken_back, 1u);
    EXPECT_EQ(s.moved, c.moved);
    EXPECT_EQ(s.unproven, c.unproven);
    EXPECT_EQ(stock_on_file(), c.after);
    std::size_t left_alone = 0;
    for (const std::string& line : said)
      if (line.find("000123") != std::string::npos && line.find("-2.5") != std::string::npos &&
          line.find("conferir") != std::string::npos)
        ++left_alone;
    EXPECT_EQ(left_alone, c.unproven);
  }
}

}  // namespace
}  // namespace qir::transfers
