// The history pass's rule for one movement, and its start date.
#include "sales/movement_sums.h"

#include <gtest/gtest.h>

#include "sales/arqsor.h"
#include "sales/start_date.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

using testing::Movement;

TEST(StartDate, CalendarDaysBackAcrossMonthsYearsAndLeapDays) {
  struct Case {
    std::string base;
    int days;
    std::string start;
  } cases[] = {
      {"20240301", 3, "20240227"},  // edition A: 29 February 2024 counts
      {"20250103", 6, "20241228"},  // edition B: into the year before
      {"20230301", 3, "20230226"},  // no leap day
      {"20000302", 3, "20000228"},  // 2000 is a leap year
      {"21000301", 3, "21000226"},  // 2100 is not
      {"20240105", 6, "20231230"},
      {"20240315", 3, "20240312"},
  };
  for (const Case& c : cases) EXPECT_EQ(start_date(c.base, c.days).value_or("none"), c.start) << c.base;
  for (const char* bad : {"20240230", "2024031", "2024-3-1", "        ", "20241301"})
    EXPECT_FALSE(start_date(bad, 3)) << bad;
}

// Which movements each edition sums: by type, sent mark and flags, in the rule's order.
TEST(MovementRule, TypesAndFlagsOfEachEdition) {
  struct Case {
    std::string type;
    char flag1, flag2, sent;
    bool valmera, tornavi;
  } cases[] = {
      {"201", ' ', ' ', ' ', true, true},   {"205", ' ', ' ', ' ', true, true},
      {"208", ' ', ' ', ' ', true, true},   {"209", ' ', ' ', ' ', true, true},
      {"211", ' ', ' ', ' ', true, false},  {"210", ' ', ' ', ' ', false, true},
      {"103", ' ', ' ', ' ', false, false}, {"20 ", ' ', ' ', ' ', false, false},
      {"201", 'S', ' ', ' ', false, false},  // a 201 with HIS-FLAG1 "S"
      {"205", 'S', ' ', ' ', true, true},    // HIS-FLAG1 counts on 201 only
      {"205", ' ', 'N', ' ', false, false},  // HIS-FLAG2 "N", whatever the type
      {"210", ' ', 'N', ' ', false, false},
      {"208", ' ', 'S', ' ', true, true},
      {"209", ' ', ' ', 'S', true, false},   // the sent mark: edition B only
      {"211", ' ', ' ', 'S', true, false},
  };
  for (const Case& c : cases) {
    Movement m;
    m.type = c.type;
    m.flag1 = c.flag1;
    m.flag2 = c.flag2;
    m.sent = c.sent;
    const std::string r = m.record();
    EXPECT_EQ(summed(r, sales_edition(Edition::kValmera)), c.valmera) << c.type << c.flag1 << c.flag2 << c.sent;
    EXPECT_EQ(summed(r, sales_edition(Edition::kTornavi)), c.tornavi) << c.type << c.flag1 << c.flag2 << c.sent;
  }
}

// The sums of a product and day after each movement, as stored.
TEST(MovementSums, MagnitudeAtEveryStepDecimalsCutDigitsKept) {
  struct Step {
    Movement m;
    std::string valor1, valor2, valor3;
  };
  auto movement = [](std::string q, std::string p, std::string f, std::string v) {
    Movement m;
    m.quantity = q;
    m.price = p;
    m.factor = f;
    m.value4 = v;
    return m;
  };
  const std::vector<std::vector<Step>> runs = {
      // 2.5 x (1, 3.3333, 4): 8.33325 is cut to 8.33.
      {{movement("2.5", "3.3333", "1", "4"), "00000025000", "000000833", "000001000"}},
      // -2 then +5 on one day: the magnitude 2, then 7.
      {{movement("-2", "1", "1", "1"), "00000020000", "000000200", "000000200"},
       {movement("5", "1", "1", "1"), "00000070000", "000000700", "000000700"}},
      // +1 then -3: |1 - 3| = 2, not -2.
      {{movement("1", "0.5", "1", "0"), "00000010000", "000000050", "000000000"},
       {movement("-3", "0.5", "1", "0"), "00000020000", "000000100", "000000000"}},
      // The fourth decimal of a product of two 4-decimal numbers is cut, not rounded.
      {{movement("0.0001", "9999.9999", "0.9999", "0.0099"), "00000000000", "000000099", "000000000"}},
      // The highest digits of a sum too large for its field are lost.
      // 1234567 x 100 = 123456700 keeps its last 7 integer digits.
      {{movement("1234567", "1000", "100", "0"), "34567000000", "456700000", "000000000"}},
  };
  for (const auto& steps : runs) {
    std::string sor(arqsor::kLength, '0');
    for (const Step& s : steps) {
      add_movement(sor, s.m.record());
      EXPECT_EQ(arqsor::kSorValor1.in(std::string_view(sor)), s.valor1) << s.m.quantity;
      EXPECT_EQ(arqsor::kSorValor2.in(std::string_view(sor)), s.valor2) << s.m.quantity;
      EXPECT_EQ(arqsor::kSorValor3.in(std::string_view(sor)), s.valor3) << s.m.quantity;
    }
  }
}

}  // namespace
}  // namespace qir::sales
