#include "common/zoned.h"

#include <gtest/gtest.h>

#include <string>

namespace qir {
namespace {

Decimal D(const char* text) { return *Decimal::parse(text); }

// Which outside bytes a zoned number holds: digits and blanks anywhere, a sign zone on
// the last byte only.
TEST(Zoned, DigitsBlanksAndALastSignZoneAreZonedDigits) {
  for (const char* good : {"0123456789", "  12", "0000001", "000000@", "000000I", "000000P", "000000Y", ""})
    EXPECT_TRUE(zoned_digits(good)) << good;
  for (const std::string& bad : {std::string("00AB002"), std::string("0:"), std::string("1@0"), std::string("/html>"),
                                std::string("00000-1"), std::string("0000J"), std::string("12\0", 3), std::string("00 0\n")})
    EXPECT_FALSE(zoned_digits(bad)) << bad;
}

TEST(Zoned, ReadsDigitsAndTheSignOfTheLastZone) {
  struct Case {
    std::string bytes;
    int decimals;
    const char* value;
  };
  const Case cases[] = {
      {"00000025000", 4, "2.5000"},
      {"0000002500@", 4, "2.5000"},   // zone 4: plus
      {"0000002500P", 4, "-2.5000"},  // zone 5: minus
      {"0000000000U", 4, "-0.0005"},
      {"E", 0, "5"},
      {"U", 0, "-5"},
      {"u", 0, "5"},                  // zone 7: plus
      {"12345", 2, "123.45"},
      {"   ", 0, "0"},                // blanks read as zeros
      {std::string(3, '\0'), 0, "0"}, // so do NUL bytes
      {"1:", 0, "20"},                // a low half above 9 counts with its value
      {"", 2, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_zoned(c.bytes, c.decimals).str(), c.value) << c.bytes;
  // An unsigned field has no sign to read.
  EXPECT_EQ(read_zoned("0000002500P", 4, false).str(), "2.5000");
  constexpr ZonedField kPreco{{3, 3}, 1, false};
  EXPECT_EQ(kPreco.get("  12U  ").str(), "12.5");
}

TEST(Zoned, WritesCutValuesWithTheirSignZone) {
  struct Case {
    const char* value;
    ZonedSpec shape;
    const char* bytes;
  };
  const Case cases[] = {
      {"2.5", {7, 4, false}, "00000025000"},
      {"2.5", {7, 4, true}, "0000002500@"},
      {"-2.5", {7, 4, true}, "0000002500P"},
      {"0", {1, 0, true}, "@"},
      {"5", {1, 0, true}, "E"},
      {"-5", {1, 0, true}, "U"},
      {"9", {1, 0, true}, "I"},
      {"-9", {1, 0, true}, "Y"},
      {"-7", {3, 0, false}, "007"},           // unsigned: the magnitude, a plain last digit
      {"8.33325", {7, 2, false}, "000000833"},  // extra decimals dropped
      {"9.999", {1, 2, false}, "999"},        // not rounded
      {"123456", {3, 0, false}, "456"},       // the highest digits are lost
      {"-123.456", {2, 1, true}, "23T"},
      {"-0.001", {2, 2, true}, "000P"},       // a cut negative value stays minus: -0
      {"12", {2, 3, false}, "12000"},
  };
  for (const auto& c : cases) EXPECT_EQ(zoned(D(c.value), c.shape), c.bytes) << c.value;
}

TEST(Zoned, WhatIsWrittenReadsBackAsTheCutValue) {
  for (const char* v : {"0", "1", "-1", "123.4567", "-99999.9999", "0.0001", "-0.0001", "5000000"}) {
    for (bool is_signed : {false, true}) {
      const ZonedSpec shape{7, 4, is_signed};
      const Decimal value = D(v);
      const Decimal expected = is_signed ? value : abs(value);
      EXPECT_EQ(read_zoned(zoned(value, shape), 4), expected) << v << " signed " << is_signed;
    }
  }
}

TEST(Zoned, PlainDigitsAndFieldsInRecords) {
  EXPECT_EQ(plain_digit('@'), '0');
  EXPECT_EQ(plain_digit('E'), '5');
  EXPECT_EQ(plain_digit('U'), '5');
  EXPECT_EQ(plain_digit('7'), '7');
  EXPECT_EQ(plain_digit(' '), '0');
  std::string code = "26E";
  make_last_plain(code);
  EXPECT_EQ(code, "265");

  // A signed quantity at bytes 80-90 of a 330-byte record, 7 integer digits and 4 decimals.
  constexpr ZonedField kQtd{{80, 11}, 4, true};
  std::string record(330, ' ');
  kQtd.put(record, D("-2"));
  EXPECT_EQ(record.substr(79, 11), "0000002000P");
  EXPECT_EQ(record[78], ' ');
  EXPECT_EQ(record[90], ' ');
  EXPECT_EQ(kQtd.get(record).str(), "-2.0000");
  kQtd.put(record, kQtd.get(record) + D("5"));
  EXPECT_EQ(record.substr(79, 11), "0000003000@");
}

// Whether a value keeps all its digits in a field: at the edge of the field's width, in
// either sign for a signed field, and never negative in an unsigned one.
TEST(Zoned, FitsTellsWhetherAValueKeepsItsDigits) {
  constexpr ZonedField kSigned{{1, 11}, 4, true}, kUnsigned{{1, 9}, 2, false};
  EXPECT_TRUE(kSigned.fits(D("9999999.9999")));
  EXPECT_TRUE(kSigned.fits(D("-9999999.99999")));  // the fifth decimal is cut first
  EXPECT_FALSE(kSigned.fits(D("10000000")));
  EXPECT_FALSE(kSigned.fits(D("-10000000")));
  EXPECT_TRUE(kUnsigned.fits(D("9999999.99")));
  EXPECT_FALSE(kUnsigned.fits(D("10000000.00")));
  EXPECT_FALSE(kUnsigned.fits(D("-0.01")));
  EXPECT_TRUE(kUnsigned.fits(D("-0.001")));  // cut to -0.00, written as 0
}

}  // namespace
}  // namespace qir

namespace qir {
namespace {

// A sum of products of zoned fields, its magnitude cut to the target: how the sales
// summary adds a movement (quantity 2.5000, factor 1.0000, price 3.3333, value 4.0000).
TEST(Zoned, SumsOfProductsCutToTheirTargets) {
  constexpr ZonedSpec kValor1{7, 4, false}, kValor2{7, 2, false};
  const Decimal q = read_zoned("0000002500@", 4), f = read_zoned("00000010000", 4);
  const Decimal p = read_zoned("00000033333", 4), v = read_zoned("00000040000", 4);
  EXPECT_EQ(zoned(abs(read_zoned("00000000000", 4) + q * f), kValor1), "00000025000");
  EXPECT_EQ(zoned(abs(read_zoned("000000000", 2) + q * p), kValor2), "000000833");
  EXPECT_EQ(zoned(abs(read_zoned("000000000", 2) + q * v), kValor2), "000001000");
  // -2 then +5 on one day: the magnitude 2, then 7.
  std::string valor1 = zoned(abs(Decimal{} + read_zoned("0000002000P", 4) * f), kValor1);
  EXPECT_EQ(valor1, "00000020000");
  valor1 = zoned(abs(read_zoned(valor1, 4) + read_zoned("0000005000@", 4) * f), kValor1);
  EXPECT_EQ(valor1, "00000070000");
}

}  // namespace
}  // namespace qir
