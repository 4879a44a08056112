// The ICMS tax summary of one sale.
#include "sales/tax_summary.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "sales/test_support.h"

namespace qir::sales {
namespace {

using testing::Item;

// Only the amount, rate and situation are set; every other field keeps the Item defaults from
// test_records.h.
Item item(std::string amount, std::string rate, char sittrib = ' ') {
  Item i;
  i.amount = std::move(amount);
  i.rate = std::move(rate);
  i.sittrib = sittrib;
  return i;
}

// The entries in use as "code base tax".
std::vector<std::string> entries(const TaxSummary& s) {
  std::vector<std::string> out;
  for (const TaxEntry& e : s.entries())
    if (e.base != 0 || e.tax != 0) out.push_back(fmt::format("{} {} {}", e.code.view(), e.base, e.tax));
  return out;
}

TEST(TaxSummary, RateCodes) {
  struct Case {
    std::string rate, code;
  } cases[] = {{"18.00", "18,00 "}, {"7.50", " 7,50 "}, {"0", " 0,00 "}, {"12", "12,00 "}, {"-7.5", " 7,50 "}};
  // The rate is written into a full item record and read back through the field, so rate_code sees
  // the digits as the record stores them.
  for (const Case& c : cases) EXPECT_EQ(rate_code(layouts::autoite::kAuiAliquota.in(std::string_view(item("1", c.rate).record()))), c.code) << c.rate;
}

TEST(TaxSummary, EntriesBySituationAndRateInTheOrderFirstShown) {
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::vector<std::string> entries;
    int in_use;
  } cases[] = {
      {"no item", {}, {}, 3},
      {"F, I and O go to FF, II and NN, whatever their rate, with no tax",
       {item("10.00", "18.00", 'F'), item("2.50", "0", 'F'), item("3.00", "7.00", 'I'), item("4.00", "12.00", 'O')},
       {"FF     1250 0", "II     300 0", "NN     400 0"}, 3},
      {"7, 18, 7: entry 4 holds 7.00, entry 5 18.00",
       {item("100.00", "7.00"), item("10.00", "18.00"), item("50.00", "7.00")},
       {" 7,00  15000 1050", "18,00  1000 180"}, 5},
      {"a blank or N situation at rate 0 is counted under its rate",
       {item("5.00", "0"), item("6.00", "0", 'N')}, {" 0,00  1100 0"}, 4},
      {"99 units at 18.00 % add 17 units: cut, not rounded", {item("0.99", "18.00")}, {"18,00  99 17"}, 4},
      {"the tax is cut at every item", {item("0.99", "18.00"), item("0.99", "18.00")}, {"18,00  198 34"}, 4},
      {"a sum that falls below zero keeps its magnitude",
       {item("1.00", "10.00"), item("-3.00", "10.00"), item("2.00", "0", 'F'), item("-5.00", "0", 'F')},
       {"FF     300 0", "10,00  200 20"}, 4},
      {"an entry whose base ends at zero", {item("1.00", "10.00"), item("-1.00", "10.00")}, {}, 4},
  };
  // One summary serves every case, so each case depends on reset clearing everything the previous
  // case left behind.
  TaxSummary s;
  for (const Case& c : cases) {
    s.reset();
    // None of these cases reaches an 18th rate, so every add must succeed.
    for (const Item& i : c.items) EXPECT_TRUE(s.add(i.record())) << c.name;
    EXPECT_EQ(entries(s), c.entries) << c.name;
    EXPECT_EQ(s.in_use(), c.in_use) << c.name;
  }
}

// Room for 17 rates: the 18th ends the summary, and nothing is added after it.
TEST(TaxSummary, SeventeenRatesFitTheEighteenthEndsTheSummary) {
  TaxSummary s;
  // Each of the rates 1.00 to 17.00 claims a new entry, which fills entries 4 to 20.
  for (int r = 1; r <= 17; ++r) EXPECT_TRUE(s.add(item("1.00", fmt::format("{}.00", r)).record())) << r;
  EXPECT_EQ(s.in_use(), 20);
  EXPECT_TRUE(s.add(item("1.00", "17.00").record()));  // a rate already held still adds
  EXPECT_TRUE(s.add(item("1.00", "0", 'F').record()));
  // The 18th distinct rate is refused and claims no entry.
  EXPECT_FALSE(s.add(item("1.00", "18.00").record()));
  EXPECT_EQ(s.in_use(), 20);
  EXPECT_EQ(s.entries()[19].code, "17,00 ");
  // The base is 200 because two items of 1.00 were added at 17.00.
  EXPECT_EQ(s.entries()[19].base, 200);
  s.reset();
  EXPECT_EQ(s.in_use(), 3);
  EXPECT_TRUE(entries(s).empty());
  // After reset the rate codes are blank again, and not only the sums.
  EXPECT_EQ(s.entries()[3].code, "      ");
}

}  // namespace
}  // namespace qir::sales
