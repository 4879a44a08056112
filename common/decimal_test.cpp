/*
 * Checks parsing and writing, arithmetic across scales, truncation, rounding, division and the
 * 38-digit limit. Every value is built from text through D, so each case reads like the number it
 * stands for.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qir {
namespace {

// Text that does not parse marks the test failed but returns zero, so the remaining checks still
// run.
Decimal D(const char* text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(Decimal{});
}

TEST(Decimal, ParsesAndWritesNumbers) {
  struct Case {
    const char* text;
    const char* str;
    int scale;
  };
  const Case cases[] = {{"7", "7", 0},           {"-12.50", "-12.50", 2}, {"+0.001", "0.001", 3},
                        {".5", "0.5", 1},        {"-0", "0", 0},          {"3.", "3", 0},
                        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999", 0}};
  for (const auto& c : cases) {
    const Decimal d = D(c.text);
    EXPECT_EQ(d.str(), c.str) << c.text;
    EXPECT_EQ(d.scale, c.scale) << c.text;
  }
  // A leading space, a comma and a 39th digit are all refused.
  for (const char* bad : {"", "-", ".", "1.2.3", "1,5", "a", " 1", "999999999999999999999999999999999999999"})
    EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, ArithmeticIsExactAcrossScales) {
  EXPECT_EQ((D("1.5") + D("2.25")).str(), "3.75");
  EXPECT_EQ((D("1") - D("2.25")).str(), "-1.25");
  EXPECT_EQ((D("2.5000") * D("3.3333")).str(), "8.33325000");
  EXPECT_EQ((-D("4.0")).str(), "-4.0");
  EXPECT_EQ(abs(D("-4.10")).str(), "4.10");
  EXPECT_EQ(D("2.50"), D("2.5"));
  EXPECT_LT(D("-1"), D("0.5"));
  EXPECT_GT(D("0.0001"), D("0"));
  // Two 11-digit fields with 4 decimals: a 22-digit product, summed with a 23rd digit.
  const Decimal big = D("9999999.9999");
  // big is 99999999999 at scale 4. Each product has scale 8, and the sum reaches 23 digits, well
  // under 38.
  EXPECT_EQ((big * big + big * big).str(), "199999999996000.00000002");
}

TEST(Decimal, CutsRoundsAndDivides) {
  struct Case {
    const char* value;
    int scale;
    const char* truncated;
    const char* rounded;
  };
  // -0.5 rounds to -1, half away from zero, while truncation gives 0.
  const Case cases[] = {
      {"8.33325", 2, "8.33", "8.33"},   {"0.125", 2, "0.12", "0.13"},   {"-0.125", 2, "-0.12", "-0.13"},
      {"-8.339", 2, "-8.33", "-8.34"},  {"2.5", 4, "2.5000", "2.5000"}, {"0.0049", 2, "0.00", "0.00"},
      {"9.995", 2, "9.99", "10.00"},    {"-0.5", 0, "0", "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate(D(c.value), c.scale).str(), c.truncated) << c.value;
    EXPECT_EQ(round(D(c.value), c.scale).str(), c.rounded) << c.value;
  }
  EXPECT_EQ(divide(D("10"), D("3"), 2)->str(), "3.33");
  EXPECT_EQ(divide(D("-10"), D("3"), 2)->str(), "-3.33");
  EXPECT_EQ(divide(D("7.5"), D("2.5"), 0)->str(), "3");
  EXPECT_EQ(divide(D("1.23456"), D("1"), 2)->str(), "1.23");
  EXPECT_EQ(divide(D("1"), D("-0.08"), 3)->str(), "-12.500");
  EXPECT_FALSE(divide(D("1"), D("0.00"), 2));
}

TEST(Decimal, ValuesBeyond38DigitsAreRefused) {
  const Decimal max = D("99999999999999999999999999999999999999");
  // Multiplying by 10 needs 39 digits, so checked_mul throws.
  EXPECT_THROW(max * D("10"), std::overflow_error);
  EXPECT_THROW(truncate(D("1"), 39), std::overflow_error);
  // Scales 37 and 2 add to 39, so check_scale throws before any multiply.
  EXPECT_THROW(D("1.0000000000000000000000000000000000000") * D("1.00"), std::overflow_error);
}

}  // namespace
}  // namespace qir
