// The stock-history record of a transfer item and its write with the sequence retry.
#include "transfers/history.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/testing.h"
#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/testing.h"

namespace qir::transfers {
namespace {

using namespace layouts::histmov;
using namespace layouts::notafis;
using namespace layouts::notaite;
using layouts::testing::all_records;
using layouts::testing::make_store_file;

// A header and an item of invoice 000000101, series "1", customer 000456, item 001 of
// product 000123: 3.000 at 12.3456 (PRO-PRECO 12.3456, rate 18.00).
struct Invoice {
  std::string header = layouts::notafis::layout().initial;
  std::string item = layouts::notaite::layout().initial;
  Invoice() {
    kNfsChave.put(header, "201000000101" "1  " "00C000456");
    kNfsData2.put(header, "15032024");
    kNfsHora.put(header, "1002");
    kNfsValor1.put(header, "999999");
    kNfsUsuario.put(header, "MONITOR");
    kNfiNota.put(item, kNfsChave.in(std::string_view(header)));
    kNfiItem.put(item, "001");
    kNfiProduto.put(item, "000123");
    kNfiUnidade.put(item, "UN");
    kNfiQtd.put(item, *Decimal::parse("3.000"));
    kNfiPreco.put(item, *Decimal::parse("12.3456"));
    kNfiPreco2.put(item, *Decimal::parse("12.3456"));
    kNfiPreco3.put(item, *Decimal::parse("12.3456"));
    kNfiFator.put(item, *Decimal::parse("1.0000"));
    kNfiAliquota.put(item, *Decimal::parse("18.00"));
  }
};

TEST(TransferHistory, TheRecordTakesTheItemAndItsHeader) {
  Invoice inv;
  // The whole record is compared with the initial image plus the listed fields, so a change to any
  // other field fails too.
  const std::string r = transfer_history(inv.item, inv.header);
  std::string expected = layouts::histmov::layout().initial;
  auto put = [&](FieldDesc f, std::string_view v) { f.put(expected, v); };
  put(kHisProduto, "000123");
  put(kHisData, "20240315");
  put(kHisHora, "1002");
  // transfer_history does not set HIS-SEQ, so this expects the initial image's sequence to read
  // 000.
  put(kHisSeq, "000");
  put(kHisTipocli, "C");
  put(kHisCliente, "000456");
  put(kHisData2, "20240315");
  put(kHisHora2, "1002");
  put(kHisProduto2, "000123");
  put(kHisTipo, "201");
  put(kHisNumnf, "000000101");
  put(kHisSerie, "1");
  put(kHisNfcompl, "00");
  put(kHisItem, "001");
  put(kHisUnidade, "UN");
  // 3.000 with four decimals has the digits 00000030000; its last digit 0, zoned positive, shows
  // as '@'.
  put(kHisQtd, "0000003000@");
  // 12.3456 is stored as the plain digits "00000123456", and the factor 1.0000 as "00000010000".
  put(kHisPreco, "00000123456");
  put(kHisFator, "00000010000");
  put(kHisValor1, "999999");
  put(kHisValor2, "00000123456");
  put(kHisValor3, "00000123456");
  put(kHisValor4, "00000123456");
  put(kHisAliquota, "1800");
  put(kHisValor5, "0000");
  put(kHisUsuario, "MONITOR");
  put(kHisFlag2, "S");
  EXPECT_EQ(r, expected);
}

// The quantity is stored positive, its last character "@" to "I"; a code copied with a
// zone in its last character ends in a plain digit.
TEST(TransferHistory, QuantityPositiveCodesPlain) {
  Invoice inv;
  // Covers each last digit 0 to 9, whose positive zone runs from '@' to 'I'.
  for (int d = 0; d <= 9; ++d) {
    kNfiQtd.put(inv.item, *Decimal::parse(fmt::format("1.234{}", d)));
    EXPECT_EQ(kHisQtd.in(transfer_history(inv.item, inv.header)), fmt::format("0000001234{}", char('@' + d)));
  }
  kNfiProduto.put(inv.item, "00012C");  // "C" is 0x43: the digit 3 with zone 4
  EXPECT_EQ(kHisProduto.in(transfer_history(inv.item, inv.header)), "000123");
  EXPECT_EQ(yyyymmdd("15032024"), "20240315");
}

class HistoryWriteTest : public testing::ProgramTest {
 protected:
  // Each test gets a fresh HISTMOV store file before histmov opens it.
  void SetUp() override { make_store_file(paths, layouts::histmov::layout()); }
  records::IndexedFile histmov{host(layouts::histmov::layout().path), layouts::histmov::layout().attributes};
  Invoice inv;
};

TEST_F(HistoryWriteTest, OneProductThriceInAMinuteGetsSequences000To002) {
  ASSERT_TRUE(histmov.open(records::OpenMode::kUpdate).ok());
  // Product, date and time are the same each time and only the item changes, so each write after
  // the first finds the key taken and gets the next sequence: 0, 1, 2.
  for (int i = 1; i <= 3; ++i) {
    kNfiItem.put(inv.item, fmt::format("{:03}", i));
    std::string r = transfer_history(inv.item, inv.header);
    const HistoryWrite w = write_history(histmov, r);
    EXPECT_TRUE(w.written);
    EXPECT_EQ(w.sequence, i - 1);
  }
  histmov.close();
  const auto stored = all_records(paths, layouts::histmov::layout());
  ASSERT_EQ(stored.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kHisSeq.in(stored[i]), fmt::format("{:03}", i));
  EXPECT_EQ(kHisItem.in(stored[2]), "003");
}

// Sequences 000 to 998 taken: written with 999; 999 taken too: nothing written, and
// the failure names product and invoice.
TEST_F(HistoryWriteTest, TheLastSequenceIs999) {
  ASSERT_TRUE(histmov.open(records::OpenMode::kUpdate).ok());
  std::string r = transfer_history(inv.item, inv.header);
  // Sequences 000 to 998 are filled with plain writes that bypass the retry.
  for (int s = 0; s <= 998; ++s) {
    kHisSeq.put(r, fmt::format("{:03}", s));
    ASSERT_EQ(histmov.write(r).str()[0], '0');
  }
  std::string mine = transfer_history(inv.item, inv.header);
  // write_history runs through 999 taken sequences before 999 succeeds.
  HistoryWrite w = write_history(histmov, mine);
  EXPECT_TRUE(w.written);
  EXPECT_EQ(w.sequence, 999);

  // A fresh record is needed because mine now holds sequence 999. This time all 1000 sequences are
  // taken.
  mine = transfer_history(inv.item, inv.header);
  w = write_history(histmov, mine);
  EXPECT_FALSE(w.written);
  EXPECT_EQ(w.sequence, 999);
  EXPECT_EQ(history_failure(mine, w),
            cp1252("Histórico do produto 000123 (NF 000000101/1   item 001) não gravado: sequências 000 a 999 ocupadas"));
  histmov.close();
  // 999 records written first plus the one from write_history.
  EXPECT_EQ(all_records(paths, layouts::histmov::layout()).size(), 1000u);
}

// A failure other than a taken key does not move on through the sequences.
TEST_F(HistoryWriteTest, AnotherFailureStopsAtOnce) {
  // Opened for input, so the first write fails with a status other than a taken key (shown as 48),
  // and the retry stops at 000.
  ASSERT_TRUE(histmov.open(records::OpenMode::kInput).ok());
  std::string r = transfer_history(inv.item, inv.header);
  const HistoryWrite w = write_history(histmov, r);
  EXPECT_FALSE(w.written);
  EXPECT_EQ(w.sequence, 0);
  EXPECT_EQ(w.status, records::kNotOpenOutput);
  EXPECT_EQ(history_failure(r, w),
            cp1252("Histórico do produto 000123 (NF 000000101/1   item 001) não gravado: status 48 na sequência 000"));
  histmov.close();
}

}  // namespace
}  // namespace qir::transfers
