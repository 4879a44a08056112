// The transfer table and the record action of the transfer lines.
#include "transfers/transfer_table.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <utility>

#include "common/text.h"

namespace qir::transfers {
namespace {

// RESP-REG of a line: end-test field, id, product, quantity (10), customer.
std::string resp(std::string_view id, std::string_view product, std::string_view qty, std::string_view customer) {
  // Eight blanks fill the end-test field, so the id starts at position 9, where kRespId reads it.
  return "        " + std::string(id) + std::string(product) + std::string(qty) + std::string(customer);
}

TEST(TransferTable, StartValues) {
  TransferTable t;
  // Forty-one zero digits (10 + 6 + 10 + 6 + 9), then a blank series and a zero item.
  EXPECT_EQ(std::as_const(t).entry(1), std::string(41, '0') + "   " + "000");
  EXPECT_EQ(std::as_const(t).entry(50), std::as_const(t).entry(1));
  EXPECT_EQ(t.count(), 0u);
  InvoiceTable n;
  // Nine zero digits of number and six of customer, then 47 blanks for the series and the key.
  EXPECT_EQ(std::as_const(n).entry(1), "000000000000000" + std::string(47, ' '));
  EXPECT_EQ(n.count(), 0u);
}

TEST(TransferTable, ALineIsStoredAsDigitsAndShownAsReceived) {
  TransferTable t, fresh;
  TransferLineReader reader(t);
  const std::string shown = reader.store(resp("0000001234", "000123", "0000012500", "000456"));
  EXPECT_EQ(shown, cp1252("Transferência: 0000001234/000123/0000012500/000456"));
  // The 15-byte prefix in Windows-1252, 32 digits and 3 slashes add up to 50 bytes.
  EXPECT_EQ(shown.size(), 50u);
  EXPECT_EQ(std::as_const(t).entry(1), "0000001234" "000123" "0000012500" "000456" "000000000" "   " "000");
  EXPECT_EQ(kTrfQtd.get(std::as_const(t).entry(1)), *Decimal::parse("12.500"));
  EXPECT_EQ(std::as_const(t).entry(2), std::as_const(fresh).entry(2));
  EXPECT_EQ(reader.read(), 1u);
  EXPECT_EQ(t.count(), 1u);
}

// The last character of each field becomes a plain digit; the status line shows the
// line as received; a blank elsewhere stays a blank.
TEST(TransferTable, LastCharactersBecomePlainDigits) {
  TransferTable t;
  TransferLineReader reader(t);
  const std::string shown = reader.store(resp("000000123D", "00012 ", "000001250p", " 00456"));
  // The last characters D and p become 4 and 0, the trailing blank of the product becomes 0, and
  // the customer's leading blank stays.
  EXPECT_EQ(std::as_const(t).entry(1).substr(0, 32), "0000001234" "000120" "0000012500" " 00456");
  EXPECT_NE(shown.find("/00012 /"), std::string::npos);
}

TEST(TransferTable, FiftyLinesAreStoredTheRestCounted) {
  TransferTable t;
  TransferLineReader reader(t);
  for (int i = 1; i <= 53; ++i) {
    const std::string id = fmt::format("{:010}", i);
    const std::string shown = reader.store(resp(id, "000001", "0000001000", "000001"));
    EXPECT_EQ(shown.empty(), i > 50) << i;
  }
  EXPECT_EQ(reader.read(), 50u);
  EXPECT_EQ(reader.ignored(), 3u);
  EXPECT_EQ(t.count(), 50u);
  EXPECT_EQ(std::as_const(t).at(50, kTrfId), "0000000050");
}

TEST(TransferTable, AZeroIdEndsTheUsedEntries) {
  TransferTable t;
  TransferLineReader reader(t);
  reader.store(resp("0000000001", "000001", "0000001000", "000001"));
  reader.store(resp("0000000002", "000001", "0000001000", "000001"));
  // The blank reads as zero, so entry 3 ends the count even though entry 4 was stored.
  reader.store(resp("00000 0000", "000001", "0000001000", "000001"));  // a blank reads as 0
  reader.store(resp("0000000004", "000001", "0000001000", "000001"));
  EXPECT_EQ(reader.read(), 4u);
  EXPECT_EQ(t.count(), 2u);
}

}  // namespace
}  // namespace qir::transfers
