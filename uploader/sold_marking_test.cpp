// The "COM_VENDA" run: the sold-flag marking of every product, and the export of the
// products sold at the point of sale.
#include "uploader/sold_marking.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "layouts/autoite.h"
#include "layouts/produto.h"
#include "uploader/test_support.h"

namespace qir::uploader {
namespace {

namespace fs = std::filesystem;
namespace pro = layouts::produto;
namespace aui = layouts::autoite;

using testing::record_of;

// Builds a PRODUTO record from the layout's initial image with its code, alternate code, a
// description "PRODUTO <code>" and the sold flag; every other byte stays as in the initial image,
// which the byte comparison of the first test relies on.
std::string product(std::string_view code, std::string_view sold, std::string_view codalt1 = "ALT") {
  return record_of(pro::layout(), {{pro::kProCodigo, code},
                                   {pro::kProCodalt1, codalt1},
                                   {pro::kProDescr1, std::string("PRODUTO ") + std::string(code)},
                                   {pro::kProVendido, sold}});
}

// Builds an AUTOITE sale item; `cancelled` defaults to a blank, and the marking gathers the item's
// code whatever this field holds.
std::string item(std::string_view sale, std::string_view number, std::string_view code, std::string_view cancelled = " ") {
  return record_of(aui::layout(),
                   {{aui::kAuiVenda, sale}, {aui::kAuiItem, number}, {aui::kAuiProduto, code}, {aui::kAuiCancelado, cancelled}});
}

class SoldMarking : public testing::RegisterExportTest {
 protected:
  // The sold flags of the products, in code order.
  std::string flags() {
    std::string out;
    // One character per product record, taken at the sold flag's offset, so three products give a
    // three-letter string such as "NSN".
    for (const std::string& r : records_of(StoreFile::kProduto)) out += r[pro::kProVendido.offset()];
    return out;
  }
  // The codes of the exported PRODUTO lines.
  std::vector<std::string> exported() {
    std::vector<std::string> codes;
    for (const std::string& l : lines_of("PRODUTO")) codes.push_back(l.substr(13, 6));
    return codes;
  }
};

// The log of a COM_VENDA run on a store with products; with an empty product file the run logs the
// same lines without " -> VERIFICANDO VENDAS".
const std::vector<std::string> kSoldRunLog = {
    " -> INICIO",  " -> ZERANDO PRODUTOS", " -> VERIFICANDO VENDAS", " -> TABELAS", " -> Tabelas atualizadas !!!",
    " -> PRODUTO", " -> CLIENTES",         " -> FORNECEDORES",       " -> QIRTXT.TXT GERADO"};

// Trace: the gathered codes are {"000002", "000009"}; the first pass turns 000001 from S to N and
// 000003 from blank to N and releases 000002; the second pass turns 000002 from N to S and skips
// 000009, which the file does not hold.
TEST_F(SoldMarking, OnlyTheSoldProductIsFlaggedAndExportedAndOnlyItsFlagChanges) {
  const std::vector<std::string> before = {product("000001", "S"), product("000002", "N"), product("000003", " ")};
  put(StoreFile::kProduto, before);
  put(StoreFile::kAutoite, {item("00000010", "001", "000002"), item("00000010", "002", "000009"),
                            item("00000011", "001", "000002", "S")});  // a cancelled item counts too
  run_export("COM_VENDA");
  EXPECT_EQ(log, kSoldRunLog);
  EXPECT_EQ(flags(), "NSN");
  const auto after = records_of(StoreFile::kProduto);
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The flag of the marked record is copied into the old image, so any remaining difference lies
    // outside the sold flag.
    std::string b = before[i];
    b[pro::kProVendido.offset()] = after[i][pro::kProVendido.offset()];
    EXPECT_EQ(after[i], b) << "product " << i + 1 << ": a byte besides the sold flag changed";
  }
  EXPECT_EQ(exported(), std::vector<std::string>{"000002"});
  EXPECT_EQ(lines_of("ESTOQUE").size(), 3u);
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(SoldMarking, TheSameStoreInTheGeneralRunKeepsEveryFlagAndExportsAll) {
  const std::vector<std::string> before = {product("000001", "S"), product("000002", "N"), product("000003", " ")};
  put(StoreFile::kProduto, before);
  put(StoreFile::kAutoite, {item("00000010", "001", "000002")});
  // Only "COM_VENDA" and one blank, all ten characters, asks for the marking.
  for (const char* chamada : {"GERAL", "COM_VENDAX", "com_venda", ""}) {
    SCOPED_TRACE(chamada);
    // The outbox and log are cleared on each pass of the loop, so every check sees only the run
    // just made.
    fs::remove_all(outbox());
    log.clear();
    run_export(chamada);
    EXPECT_EQ(records_of(StoreFile::kProduto), before);
    EXPECT_EQ(exported(), (std::vector<std::string>{"000001", "000002", "000003"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), " -> ZERANDO PRODUTOS"), 0);
  }
}

// No sale items: the gathered set is empty, so the first pass sets "N" on both products and the
// second pass has no code to read.
TEST_F(SoldMarking, WithoutSaleItemsEveryProductIsUnsoldAndNoneExported) {
  put(StoreFile::kProduto, {product("000001", "S"), product("000002", " ")});
  run_export("COM_VENDA");
  EXPECT_EQ(log, kSoldRunLog);
  EXPECT_EQ(flags(), "NN");
  EXPECT_TRUE(exported().empty());
  EXPECT_TRUE(lines_of("ESTOQUE").empty());
}

// With no product the first pass leaves `any` false, so the second pass and its log line are
// skipped, yet the export still writes one outbox file.
TEST_F(SoldMarking, AnEmptyProductFileEndsTheMarkingAfterItsFirstLine) {
  put(StoreFile::kAutoite, {item("00000010", "001", "000002")});
  run_export("COM_VENDA");
  EXPECT_EQ(log, (std::vector<std::string>{" -> INICIO", " -> ZERANDO PRODUTOS", " -> TABELAS",
                                           " -> Tabelas atualizadas !!!", " -> PRODUTO", " -> CLIENTES",
                                           " -> FORNECEDORES", " -> QIRTXT.TXT GERADO"}));
  EXPECT_EQ(outbox_names().size(), 1u);
}

// Trace: "00000B" is gathered as "000002"; the walk from the lowest key still reaches "00000 " and
// the products whose alternate code begins below the blank, giving "NNS".
TEST_F(SoldMarking, EveryProductIsReachedWhateverItsAlternateCodeAndItsCode) {
  // An alternate code that begins below the blank, and a code below "000000" (which the
  // export never sends): both are marked all the same.
  put(StoreFile::kProduto, {product("00000 ", "S"), product("000001", "S", std::string("\x01") + "LOW"),
                            product("000002", "N", std::string("\x01") + "LOW")});
  // A sale item whose code carries a sign zone on its last digit ("B" is +2).
  put(StoreFile::kAutoite, {item("00000010", "001", "00000B")});
  run_export("COM_VENDA");
  EXPECT_EQ(flags(), "NNS");
  EXPECT_EQ(exported(), std::vector<std::string>{"000002"});
}

TEST_F(SoldMarking, ASecondRunFindsTheFlagsSetAndChangesNothing) {
  std::vector<std::string> products;
  // Fifty products, all flagged "S", coded "000001" to "000050".
  for (int i = 1; i <= 50; ++i) products.push_back(product(fmt::format("{:06}", i), "S"));
  put(StoreFile::kProduto, products);
  put(StoreFile::kAutoite, {item("00000010", "001", "000007"), item("00000010", "002", "000049")});
  run_export("COM_VENDA");
  EXPECT_EQ(exported(), (std::vector<std::string>{"000007", "000049"}));
  // Products 7 and 49 keep their "S" (their reads are only released); the other 48 become "N".
  EXPECT_EQ(flags(), std::string(6, 'N') + "S" + std::string(41, 'N') + "S" + "N");
  // A second run changes nothing more and sends the same products.
  fs::remove_all(outbox());
  // After the first run every flag already matches, so the second run only releases each read and
  // the records stay byte for byte the same.
  const auto flagged = records_of(StoreFile::kProduto);
  run_export("COM_VENDA");
  EXPECT_EQ(records_of(StoreFile::kProduto), flagged);
  EXPECT_EQ(exported(), (std::vector<std::string>{"000007", "000049"}));
}

}  // namespace
}  // namespace qir::uploader
