// BOOK-ITEM's arithmetic: the item's value, base, reduction, ICMS and tax kind, the
// header's totals, the stock, and the lines that may not be booked.
#include "transfers/item_booking.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/zoned.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"

namespace qir::transfers {
namespace {

using namespace layouts::notafis;
using namespace layouts::notaite;
namespace pro = layouts::produto;

// Parses a literal that is expected to be valid and dereferences the result unchecked.
Decimal D(std::string_view text) { return *Decimal::parse(text); }

TEST(ItemTax, TheDocumentedCases) {
  struct Case {
    const char *qty, *price, *rate, *percred;
    bool round;
    const char *total, *base, *difbase, *icms;
    char trib;
  } cases[] = {
      {"1.000", "100.0000", "18.00", "33.330", false, "100.00", "66.67", "33.33", "12.00", 'T'},
      {"1.000", "100.0000", "18.00", "33.330", true, "100.00", "66.67", "33.33", "12.00", 'T'},
      {"1.000", "10.0500", "12.00", "0", true, "10.05", "10.05", "0", "1.21", 'T'},
      {"1.000", "10.0500", "12.00", "0", false, "10.05", "10.05", "0", "1.20", 'T'},
      {"3.000", "12.3456", "12.00", "0", false, "37.03", "37.03", "0", "4.44", 'T'},
      {"1.000", "50.0000", "0", "0", true, "50.00", "0", "50.00", "0", 'O'},
      {"1.000", "50.0000", "12.00", "100.000", true, "50.00", "0", "50.00", "0", 'O'},
      {"0.000", "50.0000", "12.00", "0", true, "0", "0", "0", "0", 'O'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {} at {} less {}", c.qty, c.price, c.rate, c.percred));
    const ItemTax t = compute_tax(D(c.qty), D(c.price), D(c.rate), D(c.percred), c.round);
    EXPECT_EQ(t.total, D(c.total));
    EXPECT_EQ(t.base, D(c.base));
    EXPECT_EQ(t.difbase, D(c.difbase));
    EXPECT_EQ(t.icms, D(c.icms));
    EXPECT_EQ(t.trib, c.trib);
  }
  // A reduction found for a product without rate is not kept.
  EXPECT_TRUE(compute_tax(D("1"), D("50"), D("0"), D("12.500"), false).percred.zero());
}

// The NCM entry of state "SP": the first one counts; none gives no reduction; more than
// 100 reduces the whole base, and the item keeps the entry's own figure.
TEST(ItemTax, TheReductionOfStateSP) {
  using namespace layouts::tabencm;
  std::string ncm = layouts::tabencm::layout().initial;
  // The initial image has no "SP" entry, so the reduction is zero.
  EXPECT_TRUE(sp_reduction(ncm).zero());
  kNcmEstados.field(1, kNcmUf).put(ncm, "RJ");
  kNcmEstados.field(1, kNcmPercred).put(ncm, "050000");
  // Entry 1 ("RJ") is skipped; entry 2 is the first "SP" and gives 33.330, so entry 3's "SP" never
  // counts.
  kNcmEstados.field(2, kNcmUf).put(ncm, "SP");
  kNcmEstados.field(2, kNcmPercred).put(ncm, "033330");
  kNcmEstados.field(3, kNcmUf).put(ncm, "SP");
  kNcmEstados.field(3, kNcmPercred).put(ncm, "010000");
  EXPECT_EQ(sp_reduction(ncm), D("33.33"));
  // A reduction of 120 cuts the base of 100 to zero: difbase becomes 100 and percred keeps 120.
  kNcmEstados.field(2, kNcmPercred).put(ncm, "120000");
  EXPECT_EQ(sp_reduction(ncm), D("120"));
  const ItemTax tax = compute_tax(D("1"), D("100"), D("18"), sp_reduction(ncm), true);
  EXPECT_EQ(tax.base, D("0"));
  EXPECT_EQ(tax.difbase, D("100"));
  EXPECT_EQ(tax.percred, D("120"));
}

// A product: code 000123, CST "70" of origin 0, rate 18.00, prices 12.3456 and 9.0000.
std::string product() {
  std::string p = pro::layout().initial;
  pro::kProCodigo.put(p, "000123");
  pro::kProCodalt1.put(p, "ALT1");
  pro::kProDescr1.put(p, "PRODUTO UM");
  pro::kProUnidade.put(p, "UN");
  pro::kProOrigem.put(p, "0");
  pro::kProCst.put(p, "70");
  pro::kProAliquota.put(p, "1800");
  pro::kProNcm.put(p, "12345678");
  pro::kProNcmEx.put(p, "01");
  // Prices carry four decimals, so these are 12.3456 and 9.0000, as the comment above says.
  pro::kProPreco.put(p, "00000123456");
  pro::kProPreco2.put(p, "00000090000");
  pro::kProValor1.put(p, "00000010000");
  // 5.000 in stock; the last byte carries the sign that the Stock test reads.
  pro::kProEstoque.put(p, "0000005000@");
  return p;
}

std::string header() {
  std::string h = layouts::notafis::layout().initial;
  kNfsChave.put(h, "201000000101" "1  " "00C000456");
  // One CFOP entry per group: 1 for CST "60", 2 for other companies, 3 for company "012".
  for (auto [g, cfop] : {std::pair{1, "5409"}, {2, "5152"}, {3, "5151"}}) {
    kNfsCfop.field(g, kNfsCfopCodigo).put(h, cfop);
    kNfsCfop.field(g, kNfsCfopInd).put(h, "08");
  }
  return h;
}

TEST(MakeItem, FieldsOfTheItem) {
  std::string why;
  // 3.000 at 12.3456 gives a total of 37.03, stored as 000003703.
  const std::string item = make_item(header(), 1, product(), D("0"), D("3.000"), {"036", false}, &why).value();
  EXPECT_EQ(kNfiChave.in(item), "201000000101" "1  " "00C000456" "001");
  EXPECT_EQ(kNfiProduto.in(item), "000123");
  EXPECT_EQ(kNfiCodalt1.in(item), "ALT1" + std::string(14, ' '));
  EXPECT_EQ(kNfiInd1.in(item), "3");  // the product image's indicators
  EXPECT_EQ(kNfiInd2.in(item), "2");
  EXPECT_EQ(kNfiFlag1.in(item), "P");
  EXPECT_EQ(kNfiCst.in(item), "020");  // "70" is stored as "20"
  EXPECT_EQ(kNfiGrupocfop.in(item), "2");
  EXPECT_EQ(kNfiFator.at.in(item), "00000010000");
  EXPECT_EQ(kNfiQtd.at.in(item), "00000030000");
  EXPECT_EQ(kNfiPreco.at.in(item), "000001234560000");
  EXPECT_EQ(kNfiTotal.at.in(item), "000003703");
  EXPECT_EQ(kNfiPreco2.at.in(item), "00000123456");
  EXPECT_EQ(kNfiPreco3.at.in(item), "00000123456");
  EXPECT_EQ(kNfiValor1.at.in(item), "00000010000");
  EXPECT_EQ(kNfiAliquota.at.in(item), "1800");
  EXPECT_EQ(kNfiTrib.in(item), "T");
  EXPECT_EQ(kNfiNcm.in(item), "12345678");
  EXPECT_EQ(kNfiNcmEx.in(item), "01");
  EXPECT_EQ(kNfiValor3.in(item), "53");
  EXPECT_EQ(kNfiTotal2.at.in(item), "000003703");
  EXPECT_EQ(kNfiFlag5.in(item), "N");
  // Everything else keeps the initial image.
  std::string rest = item, image = layouts::notaite::layout().initial;
  for (FieldDesc f : {kNfiChave, kNfiProduto, kNfiCodalt1, kNfiDescr1, kNfiUnidade, kNfiFlag1, kNfiFlag2, kNfiFlag3,
                      kNfiFlag4, kNfiCst, kNfiGrupocfop, kNfiFator.at, kNfiQtd.at, kNfiPreco.at, kNfiTotal.at,
                      kNfiPreco2.at, kNfiPreco3.at, kNfiValor1.at, kNfiAliquota.at, kNfiBase.at, kNfiIcms.at,
                      kNfiTrib, kNfiNcm, kNfiNcmEx, kNfiValor3, kNfiTotal2.at, kNfiFlag5, kNfiInd1, kNfiInd2}) {
    f.copy(rest, f.in(std::string_view(image)));
  }
  EXPECT_EQ(rest, image);
}

// A reduction of 120.000 in the NCM entry: the item's base is reduced to nothing, and
// NFI-PERCRED stores the entry's own 120.000.
TEST(MakeItem, AReductionAboveAHundredIsStoredAsTheEntryGivesIt) {
  std::string why;
  const std::string item = make_item(header(), 1, product(), D("120.000"), D("1.000"), {"036", false}, &why).value();
  EXPECT_EQ(kNfiPercred.at.in(item), "120000");
  EXPECT_TRUE(kNfiBase.get(item).zero());
  EXPECT_EQ(kNfiTrib.in(item), "O");
}

TEST(MakeItem, PricesGroupsAndTheCompanyCode) {
  std::string why;
  std::string p = product();
  // With PRO-PRECO zero, the price comes from PRO-PRECO2 (9.0000).
  pro::kProPreco.put(p, "00000000000");  // priced from PRO-PRECO2, the copies keep zero
  std::string made = make_item(header(), 2, p, D("0"), D("1.000"), {"012", false}, &why).value();
  EXPECT_EQ(kNfiPreco.at.in(std::string_view(made)), "000000900000000");
  EXPECT_EQ(kNfiPreco2.at.in(std::string_view(made)), "00000000000");
  EXPECT_EQ(kNfiPreco3.at.in(std::string_view(made)), "00000000000");
  EXPECT_EQ(kNfiGrupocfop.in(std::string_view(made)), "3");  // company "012": CFOP 5151
  // CST "60" takes group 1 even for company "012".
  pro::kProCst.put(p, "60");
  made = make_item(header(), 2, p, D("0"), D("1.000"), {"012", false}, &why).value();
  EXPECT_EQ(kNfiCst.in(std::string_view(made)), "060");
  EXPECT_EQ(kNfiGrupocfop.in(std::string_view(made)), "1");  // CFOP 5409
  // A total that would not fit 7 integer digits: not booked.
  pro::kProPreco.put(p, "99999999999");
  // 9999 x 9999999.9999 is far beyond seven integer digits, so make_item refuses before writing
  // the total.
  EXPECT_FALSE(make_item(header(), 2, p, D("0"), D("9999.000"), {"012", false}, &why));
  EXPECT_NE(why.find("valor do item"), std::string::npos);
}

TEST(HeaderTotals, TwoItemsOfOneRateAddIntoOneRateEntry) {
  std::string why;
  std::string h = header();
  // Rounded, with reduction 33.330: total 12.34, base 8.22, difbase 4.12. ICMS is 8.22 x 18 / 100
  // = 1.4796, which becomes 1.4846 and cuts to 1.48. Each sum below is twice one item.
  const std::string item = make_item(h, 1, product(), D("33.330"), D("1.000"), {"036", true}, &why).value();
  ASSERT_TRUE(add_item_to_header(h, item, &why)) << why;
  ASSERT_TRUE(add_item_to_header(h, item, &why)) << why;
  EXPECT_EQ(rate_field(2, 1, kNfsAliq).get(h), D("18.00"));
  EXPECT_EQ(rate_field(2, 1, kNfsAliqBase).get(h), D("16.44"));  // 2 x 8.22: 12.34 less 4.11292, cut
  EXPECT_EQ(rate_field(2, 1, kNfsAliqIcms).get(h), D("2.96"));   // 2 x 1.48
  EXPECT_TRUE(rate_field(2, 2, kNfsAliq).get(h).zero());
  EXPECT_EQ(cfop_field(2, kNfsCfopTotal1).get(h), D("24.68"));
  EXPECT_EQ(cfop_field(2, kNfsCfopTotal2).get(h), D("24.68"));
  EXPECT_EQ(kNfsTotbase.get(h), D("16.44"));
  EXPECT_EQ(kNfsTotIcms.get(h), D("2.96"));
  EXPECT_EQ(kNfsTotdifbase.get(h), D("8.24"));
  EXPECT_EQ(kNfsTotvalor1.get(h), D("2"));  // PRO-VALOR1 once per item
  EXPECT_EQ(kNfsTotvalor2.get(h), D("2"));
  EXPECT_EQ(kNfsTotitens1.get(h), D("24.68"));
  EXPECT_EQ(kNfsTotitens2.get(h), D("24.68"));
  EXPECT_EQ(kNfsTotitens3.get(h), D("24.68"));
  // The item is in group 2, so CFOP entry 1 stays byte for byte as built.
  EXPECT_EQ(kNfsCfop.entry(1).in(std::string_view(h)), kNfsCfop.entry(1).in(std::string_view(header())));
}

// Five rates fill the five rate entries of a CFOP entry; a sixth finds none, and the
// header stays as it was (the next CFOP entry above all).
TEST(HeaderTotals, ASixthRateIsRefusedAndLeavesTheHeaderAlone) {
  std::string why;
  std::string h = header();
  std::string p = product();
  // Five distinct rates, one per rate entry, all in group 2.
  for (const char* rate : {"0700", "1200", "1800", "2500", "0400"}) {
    pro::kProAliquota.put(p, rate);
    ASSERT_TRUE(add_item_to_header(h, make_item(h, 1, p, D("0"), D("1.000"), {"036", false}, &why).value(), &why));
  }
  const std::string before = h;
  pro::kProAliquota.put(p, "0300");
  const std::string sixth = make_item(h, 6, p, D("0"), D("1.000"), {"036", false}, &why).value();
  EXPECT_FALSE(add_item_to_header(h, sixth, &why));
  EXPECT_EQ(h, before);
  // The reason names group 2's CFOP code.
  EXPECT_NE(why.find("5152"), std::string::npos);
  // A rate already there still finds its entry; a rate of zero falls on the first free
  // one of another group.
  pro::kProAliquota.put(p, "1200");
  EXPECT_TRUE(add_item_to_header(h, make_item(h, 7, p, D("0"), D("1.000"), {"036", false}, &why).value(), &why));
}

TEST(HeaderTotals, ASumThatWouldNotFitIsRefused) {
  std::string why;
  std::string h = header();
  // Close to the field's limit: adding the item's 12.34 gives 10000011.34.
  kNfsTotitens2.put(h, D("9999999.00"));
  const std::string item = make_item(h, 1, product(), D("0"), D("1.000"), {"036", false}, &why).value();
  const std::string before = h;
  EXPECT_FALSE(add_item_to_header(h, item, &why));
  EXPECT_EQ(h, before);
  EXPECT_NE(why.find("10000011.34"), std::string::npos);
}

TEST(Stock, MovedSignedAndRefusedWhenItWouldNotFit) {
  std::string why;
  std::string p = product();
  const std::string before = p;
  // 5.000 - 7.500 = -2.500, stored with the negative sign byte.
  ASSERT_TRUE(move_stock(p, -D("7.500"), &why));
  EXPECT_EQ(pro::kProEstoque.in(std::string_view(p)), "0000002500P");
  // Putting the old stock back must restore the whole record, which proves no other byte moved.
  pro::kProEstoque.copy(p, pro::kProEstoque.in(std::string_view(before)));
  EXPECT_EQ(p, before);  // no other byte changed (the mark was blank already)

  // A mark is set so that the next move visibly blanks it.
  pro::kProMarca.put(p, "X");
  ASSERT_TRUE(move_stock(p, -D("5.000"), &why));
  EXPECT_EQ(pro::kProEstoque.in(std::string_view(p)), "0000000000@");  // zero is positive
  EXPECT_EQ(pro::kProMarca.in(std::string_view(p)), " ");
  ASSERT_TRUE(move_stock(p, D("12.250"), &why));  // raised
  EXPECT_EQ(pro::kProEstoque.in(std::string_view(p)), "0000012250@");

  // Both ends of the field: one more unit below or above the limit is refused, and the product is
  // left as it was.
  pro::kProEstoque.put(p, "9999999000P");  // -9999999.000
  const std::string low = p;
  EXPECT_FALSE(move_stock(p, -D("1.000"), &why));
  EXPECT_EQ(p, low);
  pro::kProEstoque.put(p, "9999999000@");  // +9999999.000
  const std::string high = p;
  EXPECT_FALSE(move_stock(p, D("1.000"), &why));
  EXPECT_EQ(p, high);
  EXPECT_NE(why.find("estoque"), std::string::npos);
}

}  // namespace
}  // namespace qir::transfers
