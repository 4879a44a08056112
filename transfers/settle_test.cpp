// The settle of a transfers run that the build before left cut: its journal kept each
// stock as it was before and after the move, and no note. The run is taken back whole;
// the stock of each product moves back where it still holds the value that the cut run
// left, stays where it holds the value before its moves, and anything else decides
// nothing: the run is not settled, and a console line names the product.
#include "transfers/settle.h"

#include "transfers/journal_verdict.h"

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
  // A booking of the build before: its product, the quantity it lowered the stock by,
  // and the stock its move left.
  struct OldBooking {
    const char* product;
    const char* quantity;
    const char* after;
  };
  // A journal of the build before with `bookings`, items 001, 002, ... of one invoice.
  void write_journal(const std::vector<OldBooking>& bookings) {
    std::string content = "QIR TRANSFER JOURNAL 4\n";
    for (std::size_t k = 0; k < bookings.size(); ++k) {
      const std::string item = fmt::format("{:03}", k + 1);
      const std::string key = "201000000101" "1  " "00C000456" + item;
      std::string history = layouts::histmov::layout().initial;
      layouts::histmov::kHisProduto.put(history, bookings[k].product);
      const Decimal after = read_zoned(bookings[k].after, 4);
      std::string before(11, '0');
      write_zoned(before, after + read_zoned(bookings[k].quantity, 4), 4, true);
      content += "P" + return_body(fmt::format("{:010}", 1234 + k), "000000101", "1", item) + key +
                 bookings[k].product + before + bookings[k].after + history;
    }
    qir::testing::write_file(journal_file(), content);
  }
  std::filesystem::path journal_file() const { return host("C:\\VornelInformatica\\Temp\\TRANSFER.JNL"); }

  // Settles the journal of `bookings` with product 000123 holding `stock` and 000124
  // the value its booking left.
  Settled settle(const std::vector<OldBooking>& bookings, std::string_view stock) {
    make_store_file(paths, pro::layout(), {testing::product("000123", stock), testing::product("000124", "0000099000@")});
    make_store_file(paths, layouts::histmov::layout());
    make_store_file(paths, layouts::notaite::layout());
    std::filesystem::create_directories(journal_file().parent_path());
    write_journal(bookings);
    RunJournal journal(kTransfersJournal, journal_file());
    std::string why;
    EXPECT_TRUE(journal.load(&why)) << why;
    StoreFile produto(paths, pro::layout()), histmov(paths, layouts::histmov::layout()),
        items(paths, layouts::notaite::layout());
    for (StoreFile* f : {&produto, &histmov, &items}) EXPECT_TRUE(f->open(records::OpenMode::kUpdate).ok());
    const LockWait wait = [](const std::function<records::Status()>& read) { return read(); };
    const ConsoleLine say = [&](std::string_view line) { said.emplace_back(line); };
    // As the run does: what no file decides stops it, said per product; the rest is settled.
    const Verdict v = judge_journal(journal, {produto, histmov, items}, wait, {});
    EXPECT_EQ(v.failure, "");
    undecided = !v.questions().empty();
    Settled s;
    if (undecided) {
      for (const JudgedBooking& jb : v.bookings)
        if (jb.asks) said.push_back(jb.asks_why + ": nada acertado");
      s.ok = false;
    } else {
      s = settle_run(kTransfersJournal, v, {produto, histmov, items}, wait, say, "TRANSF");
    }
    for (StoreFile* f : {&produto, &histmov, &items}) f->close();
    return s;
  }
  bool undecided = false;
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
    std::size_t moved;
    bool decided;          // false: nothing settled, said, and the run stays
  } cases[] = {
      {"the move reached the file", "0000097500@", "0000100000@", 1, true},
      {"the move never reached the file", "0000100000@", "0000100000@", 0, true},
      {"the store system added 1 since the move", "0000098500@", "0000098500@", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    said.clear();
    const Settled s = settle({{"000123", "0000002500@", "0000097500@"}}, c.stock);
    EXPECT_EQ(s.ok, c.decided);
    EXPECT_EQ(undecided, !c.decided);
    EXPECT_EQ(s.taken_back, c.decided ? 1u : 0u);
    EXPECT_EQ(s.moved, c.moved);
    EXPECT_EQ(s.unproven, 0u);
    EXPECT_EQ(stock_on_file(), c.after);
    std::size_t undecided_lines = 0;
    for (const std::string& line : said)
      if (line.find("000123") != std::string::npos && line.find("nada acertado") != std::string::npos) ++undecided_lines;
    EXPECT_EQ(undecided_lines, c.decided ? 0u : 1u);
  }
}

// Several bookings of one product: their moves form one chain (100 -> 97.5 -> 96.5 ->
// 91.5). The stock at the chain's last value holds every move, at its first value none;
// at a value inside the chain (a value that one move left by chance, or that the store
// system set) nothing is guessed: nothing is settled and no "conferir" line is said of a
// product whose stock is right.
TEST_F(SettleOfTheBuildBefore, TheMovesOfOneProductAreDecidedTogetherOverTheirChain) {
  const std::vector<OldBooking> bookings = {{"000123", "0000002500@", "0000097500@"},
                                            {"000124", "0000001000@", "0000099000@"},
                                            {"000123", "0000001000@", "0000096500@"},
                                            {"000123", "0000005000@", "0000091500@"}};
  const struct Case {
    const char* what;
    const char* stock;  // of 000123 found by the next run (000124 holds its move)
    const char* after;
    bool decided;
  } cases[] = {
      {"every move reached the file", "0000091500@", "0000100000@", true},
      {"no move reached the file", "0000100000@", "0000100000@", true},
      {"a value inside the chain", "0000096500@", "0000096500@", false},
      {"the store system's value", "0000090000@", "0000090000@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    said.clear();
    const Settled s = settle(bookings, c.stock);
    EXPECT_EQ(undecided, !c.decided);
    EXPECT_EQ(s.taken_back, c.decided ? 4u : 0u);
    EXPECT_EQ(stock_on_file(), c.after);
    for (const std::string& line : said) EXPECT_EQ(line.find("conferir"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qir::transfers
