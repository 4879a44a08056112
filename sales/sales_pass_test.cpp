// The point-of-sale pass of edition A through the window 02-VENDAS: the lines of each
// sale in their order, the export mark set once they are published, the run kinds, and
// the store system's sales and changes.
#include "sales/sales_pass.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/records/test_support.h"
#include "sales/test_checks.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

using layouts::autocom::kAucExportado;
using testing::Item;
using testing::Sale;

Item item(std::string number, std::string amount, std::string rate, char sittrib = ' ', char cancelled = ' ') {
  Item i;
  i.item = std::move(number);
  i.amount = std::move(amount);
  i.rate = std::move(rate);
  i.sittrib = sittrib;
  i.cancelled = cancelled;
  return i;
}

// The lines of a file, each with its "Lnnn=" prefix cut.
std::vector<std::string> lines_of(std::string_view file) {
  std::vector<std::string> out;
  while (!file.empty()) {
    const std::size_t end = file.find('&');
    out.emplace_back(file.substr(5, end - 4));
    file.remove_prefix(end + 1);
  }
  return out;
}

class SalesPassA : public testing::SalesTest {
 protected:
  SalesPassA() { clock.set(2024, 3, 1, 8, 30, 0); }

  // The sale of the issue's fixture: payments in slots 01 and 06, an "F" item, a
  // cancelled item and an item at 18.00.
  static Sale fixture_sale() {
    Sale s;
    s.payments = {{"01", "100.00"}, {"06", "50.00"}};
    return s;
  }
  static std::vector<Item> fixture_items() {
    return {item("001", "40.00", "0", 'F'), item("002", "999.00", "18.00", ' ', 'S'), item("003", "110.00", "18.00")};
  }
  static inline const std::vector<std::string> kFixtureLines = {
      "AUTOCOM|265|00000101|AB|2024-02-29|14:35|00001500@|ABCD1234|000001234|CX0001|X|&",
      "AUTOPAG|265|00000101|01|   |00001000@|&",
      "AUTOPAG|265|00000101|06|   |00000500@|&",
      "AUTOIMP|265|00000101|FF    |00000004000|00000000000|&",
      "AUTOIMP|265|00000101|18,00 |00000011000|00000001980|&",
      "AUTOITE|265|00000101|001|000123|00000000200|00000000500|00000001000|&",
      "AUTOITE|265|00000101|003|000123|00000000200|00000000500|00000001000|&",
  };

  char mark_of(std::string_view number) { return kAucExportado.in(std::string_view(sale(number)))[0]; }
};

TEST_F(SalesPassA, OneSaleWithItsPaymentsTaxSummaryAndItemsThenItsMark) {
  make_store({}, {}, {fixture_sale()}, fixture_items());
  const std::string before = fixture_sale().record();
  run_window("VENDAS");
  ASSERT_EQ(outbox_contents().size(), 1u);
  const std::string file = outbox_contents()[0];
  EXPECT_EQ(lines_of(file), kFixtureLines);
  EXPECT_EQ(file.substr(0, 5), "L001=");
  EXPECT_EQ(file.substr(85, 5), "L002=");
  EXPECT_EQ(kFixtureLines[0].size(), 80u);
  EXPECT_EQ(kFixtureLines[1].size(), 39u);
  EXPECT_EQ(kFixtureLines[3].size(), 53u);
  EXPECT_EQ(kFixtureLines[5].size(), 69u);
  // The mark, and no other byte changed.
  std::string expected = before;
  kAucExportado.in(expected)[0] = '*';
  EXPECT_EQ(sale("00000101"), expected);
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_TRUE(front.message_boxes.empty());

  // A second run sends nothing (an empty file); "F8" sends the sale again.
  empty_outbox();
  run_window("VENDAS");
  EXPECT_EQ(outbox_contents(), std::vector<std::string>{""});
  empty_outbox();
  run_window("F8");  // the history pass first: its own (empty) file
  ASSERT_EQ(outbox_contents().size(), 2u);
  EXPECT_EQ(outbox_contents()[0], "");
  EXPECT_EQ(outbox_contents()[1], file);
  EXPECT_EQ(sale("00000101"), expected);
}

// Which sales are exported, and which stay unmarked.
TEST_F(SalesPassA, OnlySalesOfStatusPWithoutFlagWithAnAmountAndNoMark) {
  struct Case {
    Sale sale;
    bool in_vendas, in_f8;
  } cases[] = {
      {{.number = "00000001"}, true, true},
      {{.number = "00000002", .status = "C"}, false, false},  // not status "P"
      {{.number = "00000003", .status = " "}, false, false},
      {{.number = "00000004", .flag1 = 'X'}, false, false},   // AUC-FLAG1 not blank
      {{.number = "00000005", .total = "0"}, false, false},    // +0
      {{.number = "00000006", .total = "-0"}, false, false},   // -0
      {{.number = "00000007", .total = "-5.00"}, true, true},  // a negative amount is not zero
      {{.number = "00000008", .mark = '*'}, false, true},      // exported before: "F8" only
      {{.number = "00000009", .mark = '+'}, true, true},       // any other mark means not exported
  };
  std::vector<Sale> sales;
  for (const Case& c : cases) sales.push_back(c.sale);
  for (const char* chamada : {"VENDAS", "F8"}) {
    make_store({}, {}, sales);
    empty_outbox();
    run_window(chamada);
    const std::string file = outbox_contents().back();
    for (const Case& c : cases) {
      const bool expected = std::string(chamada) == "F8" ? c.in_f8 : c.in_vendas;
      const std::string& number = c.sale.number;
      EXPECT_EQ(file.find("AUTOCOM|265|" + number) != std::string::npos, expected) << chamada << " " << number;
      EXPECT_EQ(mark_of(number), expected ? '*' : c.sale.mark) << chamada << " " << number;
    }
  }
}

// Slot by slot in the order 01, 02, 03, 04, 05, 06, 90, 91, each amount from its own
// bytes, slot 03 with its detail; a sale without items is still exported and marked.
TEST_F(SalesPassA, PaymentSlotsInTheirOrderAndASaleWithoutItems) {
  Sale all = fixture_sale();
  all.payments = {{"91", "9.10"}, {"90", "9.00"}, {"06", "0.60"}, {"05", "0.50"},
                  {"04", "0.40"}, {"03", "-0.30"}, {"02", "0.20"}, {"01", "0.10"}};
  Sale none = fixture_sale();
  none.number = "00000102";
  none.payments = {{"01", "-0"}};
  make_store({}, {}, {all, none});
  run_window("VENDAS");
  const std::vector<std::string> expected = {
      "AUTOCOM|265|00000101|AB|2024-02-29|14:35|00001500@|ABCD1234|000001234|CX0001|X|&",
      "AUTOPAG|265|00000101|01|   |00000001@|&",
      "AUTOPAG|265|00000101|02|   |00000002@|&",
      "AUTOPAG|265|00000101|03|CRT|00000003P|&",
      "AUTOPAG|265|00000101|04|   |00000004@|&",
      "AUTOPAG|265|00000101|05|   |00000005@|&",
      "AUTOPAG|265|00000101|06|   |00000006@|&",
      "AUTOPAG|265|00000101|90|   |00000090@|&",
      "AUTOPAG|265|00000101|91|   |00000091@|&",
      "AUTOCOM|265|00000102|AB|2024-02-29|14:35|00001500@|ABCD1234|000001234|CX0001|X|&",
  };
  EXPECT_EQ(lines_of(outbox_contents()[0]), expected);
  EXPECT_EQ(mark_of("00000101"), '*');
  EXPECT_EQ(mark_of("00000102"), '*');
}

// A stray "&" or "|" in a text that the store holds goes out as "e" or a blank: the
// line keeps its length and its fields; the writer's own blanking still applies.
TEST_F(SalesPassA, TextsFromTheStoreCannotCutOrShiftALine) {
  Sale s = fixture_sale();
  s.payments.clear();
  s.texto4 = "A&B|C;D<";
  s.chave1 = "|&";
  s.pag03_compl = "&|&";
  s.payments = {{"03", "1.00"}};
  Item i = item("001", "1.00", "0", 'F');
  i.texto2 = "R&D|'X'   &";
  codiemp = "2&5";
  make_store({}, {}, {s}, {i});
  run_window("VENDAS");
  EXPECT_EQ(lines_of(outbox_contents()[0]),
            (std::vector<std::string>{
                "AUTOCOM|2e5|00000101| e|2024-02-29|14:35|00001500@|AeB C D |000001234|CX0001|X|&",
                "AUTOPAG|2e5|00000101|03|e e|00000010@|&",
                "AUTOIMP|2e5|00000101|FF    |00000000100|00000000000|&",
                "AUTOITE|2e5|00000101|001|000123|00000000200|ReD  X    e|00000001000|&",
            }));
}

// The start key: W-DATINI of the last history pass, kept from one run to the next;
// before any, the first sale of the file; "F8" from "00000000".
TEST_F(SalesPassA, TheStartDateOfTheLastHistoryPassBoundsTheSales) {
  auto on = [](std::string number, std::string date) {
    Sale s;
    s.number = std::move(number);
    s.date = std::move(date);
    return s;
  };
  const std::vector<Sale> sales = {on("00000001", "20240101"), on("00000002", "20240226"),
                                   on("00000003", "20240227"), on("00000004", "20240310")};
  auto exported = [&] {
    std::string marks;
    for (const Sale& s : sales) marks += mark_of(s.number);
    return marks;
  };
  // Just started: a "VENDAS" run reads the whole file.
  make_store({}, {}, sales);
  run_window("F5");
  EXPECT_EQ(exported(), "****");

  // After a "VENDASG" run on 1 March (start 27 February), "VENDAS" and "F5" runs start there.
  make_store({}, {}, {});
  run_window("VENDASG");
  make_store({}, {}, sales);
  empty_outbox();
  clock.set(2024, 3, 20, 8, 30, 0);
  for (const char* chamada : {"VENDAS", "F5"}) run_window(chamada);
  EXPECT_EQ(exported(), "  **");
  // No sale from the start key on: no outbox file at all.
  make_store({}, {}, {on("00000001", "20240101")});
  empty_outbox();
  run_window("VENDAS");
  EXPECT_TRUE(outbox_names().empty());
  // "F8" exports every sale whose date is in digits, and moves the start date on.
  make_store({}, {}, sales);
  run_window("F8");
  EXPECT_EQ(exported(), "****");
}

// The 18th rate of a sale: one message box; the summary keeps the 17 rates before it,
// the items all go out, and the sale is marked.
TEST_F(SalesPassA, AnEighteenthRateShowsTheMessageBoxOnce) {
  std::vector<Item> items;
  for (int r = 1; r <= 19; ++r) items.push_back(item(fmt::format("{:03}", r), "1.00", fmt::format("{}.00", r)));
  make_store({}, {}, {fixture_sale()}, items);
  run_window("VENDAS");
  EXPECT_EQ(front.message_boxes, std::vector<std::string>{cp1252(kTooManyRates)});
  const auto lines = lines_of(outbox_contents()[0]);
  ASSERT_EQ(lines.size(), 1u + 2 + 17 + 19);
  EXPECT_EQ(lines[3], "AUTOIMP|265|00000101| 1,00 |00000000100|00000000001|&");
  EXPECT_EQ(lines[19], "AUTOIMP|265|00000101|17,00 |00000000100|00000000017|&");
  EXPECT_EQ(lines[20].substr(0, 24), "AUTOITE|265|00000101|001");
  EXPECT_EQ(lines.back().substr(0, 24), "AUTOITE|265|00000101|019");
  EXPECT_EQ(mark_of("00000101"), '*');
}

// More than 500 lines: the lines go on in a second file, also in the middle of a sale,
// and every sale is marked once its last line is published.
TEST_F(SalesPassA, LinesGoOnInASecondFileInTheMiddleOfASale) {
  std::vector<Sale> sales;
  std::vector<Item> items;
  for (int n = 1; n <= 84; ++n) {  // 6 lines a sale: AUTOCOM, 2 AUTOPAG, 1 AUTOIMP, 2 AUTOITE
    Sale s = fixture_sale();
    s.number = fmt::format("{:08}", n);
    sales.push_back(s);
    for (const char* k : {"001", "002"}) {
      Item i = item(k, "1.00", "18.00");
      i.sale = s.number;
      items.push_back(i);
    }
  }
  make_store({}, {}, sales, items);
  run_window("VENDAS");
  const auto files = outbox_contents();
  ASSERT_EQ(files.size(), 2u);
  const auto first = lines_of(files[0]), second = lines_of(files[1]);
  ASSERT_EQ(first.size(), 500u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(first[498].substr(0, 20), "AUTOCOM|265|00000084");
  EXPECT_EQ(files[1].substr(0, 28), "L001=AUTOPAG|265|00000084|06");
  for (const Sale& s : sales) EXPECT_EQ(mark_of(s.number), '*') << s.number;
}

// A sale that the store system holds is waited for, then exported once.
TEST_F(SalesPassA, ASaleHeldByTheStoreSystemIsWaitedFor) {
  Sale second = fixture_sale();
  second.number = "00000102";
  make_store({}, {}, {fixture_sale(), second}, fixture_items());
  records::testing::Child store_system(
      std::vector<std::string>{records::testing::vnl_path(), "lock", store("AUTOCOM"), "00000101", "--seconds", "0.5"});
  ASSERT_EQ(store_system.line(), "locked");
  run_window("VENDAS");
  EXPECT_EQ(store_system.wait(), 0);
  const auto lines = lines_of(outbox_contents()[0]);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kFixtureLines[0]), 1);
  EXPECT_EQ(lines.size(), kFixtureLines.size() + 3);
  EXPECT_EQ(mark_of("00000101"), '*');
  EXPECT_EQ(mark_of("00000102"), '*');
}

// A change that the store system makes to a sale after the pass read it, before the
// mark, survives: the mark changes byte 1060 only, of the record as stored then. That
// holds for a change of the bytes the site never sees and for a new time and amount
// alike: the sale went, as the pass read it, so it is marked, and the next pass sends
// it no second time.
struct StoreChange {
  const char* name;
  std::vector<std::pair<FieldDesc, std::string>> fields;  // what the store system writes
};

const StoreChange kStoreChanges[] = {
    {"its own bytes and the status", {{FieldDesc{500, 10}, "CHANGED"}, {layouts::autocom::kAucSituacao, "X"}}},
    {"a new time and amount", {{layouts::autocom::kAucHora, "1600"}, {layouts::autocom::kAucTotal, "00000990@"}}},
};

TEST_F(SalesPassA, AChangeByTheStoreSystemBeforeTheMarkSurvives) {
  for (const StoreChange& change : kStoreChanges) {
    SCOPED_TRACE(change.name);
    // The change comes while the operator looks at the message box of an 18th rate,
    // after the sale was read and before its lines are handed over.
    struct ChangingFrontEnd : forms::testing::RecordingFrontEnd {
      std::function<void()> on_box;
      void message_box(std::string_view text, int style) override {
        RecordingFrontEnd::message_box(text, style);
        on_box();
      }
    } operator_front;
    forms::Runtime runtime2{clock, paths, operator_front};
    Program program2{runtime2, common, settings, paths, clock, Edition::kValmera};
    std::vector<Item> items;
    for (int r = 1; r <= 18; ++r) items.push_back(item(fmt::format("{:03}", r), "1.00", fmt::format("{}.00", r)));
    make_store({}, {}, {fixture_sale()}, items);
    empty_outbox();
    const std::string file = store("AUTOCOM");
    operator_front.on_box = [&] {
      records::testing::Child store_system([&](int, int) {
        records::IndexedFile f(file, layouts::autocom::layout().attributes);
        std::string area = layouts::autocom::layout().initial;
        layouts::autocom::kAucVenda.put(area, "00000101");
        if (!f.open(records::OpenMode::kUpdate).ok() || !f.read(area).ok()) return 1;
        for (const auto& [field, value] : change.fields) field.put(area, value);
        return f.rewrite(area).ok() && f.close().ok() ? 0 : 2;
      });
      EXPECT_EQ(store_system.wait(), 0);
    };
    {
      SalesExport job(program2);
      const RunReport report = job.run(Field<10>("VENDAS"), "20240301");
      ASSERT_TRUE(report.sales);
      EXPECT_EQ(report.sales->marked, 1u);
    }
    ASSERT_EQ(outbox_contents().size(), 1u);
    EXPECT_EQ(lines_of(outbox_contents()[0])[0], kFixtureLines[0]) << "the sale went as the pass read it";
    std::string expected = fixture_sale().record();
    for (const auto& [field, value] : change.fields) field.put(expected, value);
    kAucExportado.in(expected)[0] = '*';
    EXPECT_EQ(sale("00000101"), expected);

    // The next run sends it no second time.
    empty_outbox();
    run_window("VENDAS");
    EXPECT_EQ(outbox_contents(), std::vector<std::string>{""});
  }
}

// The check that the fault tests and the kill trials make after every run: it finds
// nothing after a whole run, and finds each mark without its line and each torn file.
TEST_F(SalesPassA, TheCheckOfMarksFindsAMarkWithoutItsLineAndATornFile) {
  Sale other = fixture_sale();
  other.number = "00000102";
  make_store({}, {}, {fixture_sale(), other}, fixture_items());
  run_window("VENDAS");
  EXPECT_TRUE(testing::marks_without_lines(paths, "265").empty());

  const std::string name = outbox_names()[0];
  const auto file = *paths.host(places::kOutboxFolder) / name;
  const std::string whole = qir::testing::read_file(file);
  ASSERT_TRUE(testing::outbox_lines(whole));
  EXPECT_EQ(testing::outbox_lines(whole)->size(), kFixtureLines.size() + 3);  // 102 has no items
  const std::size_t second_sale = whole.find("AUTOCOM|265|00000102") - 5;
  qir::testing::write_file(file, whole.substr(0, second_sale));
  EXPECT_EQ(testing::marks_without_lines(paths, "265"),
            std::vector<std::string>{"sale 00000102 marked but in no published file"});
  qir::testing::write_file(file, whole.substr(0, second_sale + 20));
  qir::testing::write_file(*paths.host(places::kOutboxFolder) / "2024030108300001.tmp", "L001=AUTOCOM|&");
  EXPECT_EQ(testing::marks_without_lines(paths, "265"),
            (std::vector<std::string>{"a torn outbox file: " + name, "a file left half-written: 2024030108300001.tmp",
                                      "sale 00000102 marked but in no published file"}));
}

}  // namespace
}  // namespace qir::sales
