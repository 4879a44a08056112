// The batch line of the catalogue download and the company-code check.
#include "catalogue/batch_line.h"

#include <gtest/gtest.h>

namespace qir::catalogue {
namespace {

// This compares all 300 characters, so a change in the blanks of the padding fails too.
TEST(BatchLine, GeneralAndProductsRunsByteForByte) {
  const std::string general = batch_line(Field<10>("GERAL"), "site.valmera.com.br", "A01");
  const std::string products = batch_line(Field<10>("PRODUTOS"), "127.0.0.1:8080", "007");
  const std::string want_general =
      "\\VornelInformatica\\Qir\\WGET \"http://site.valmera.com.br/GET_SITE.php?TIPO=GERAL&CODIEMP=A01\""
      " --output-document=C:\\VornelInformatica\\Temp\\ARQRES.TXT --no-cache";
  const std::string want_products =
      "\\VornelInformatica\\Qir\\WGET \"http://127.0.0.1:8080/GET_SITE.php?TIPO=PRODUTOS&CODIEMP=007\""
      " --output-document=C:\\VornelInformatica\\Temp\\ARQRES.TXT --no-cache";
  ASSERT_EQ(general.size(), 300u);
  ASSERT_EQ(products.size(), 300u);
  EXPECT_EQ(general, want_general + std::string(300 - want_general.size(), ' '));
  EXPECT_EQ(products, want_products + std::string(300 - want_products.size(), ' '));
  EXPECT_EQ(general.substr(0, 30), "\\VornelInformatica\\Qir\\WGET \"h");
}

TEST(BatchLine, AnyOtherRunIsBlank) {
  // The comparison covers the whole ten-character field. A lower-case name, extra text after the
  // name, or "PRODUTOSXY" filling the field all give a blank line.
  for (const char* chamada : {"VENDAS", "GERAL X", "geral", "", "PRODUTOSXY"})
    EXPECT_EQ(batch_line(Field<10>(chamada), "127.0.0.1", "001"), std::string(300, ' ')) << chamada;
}

TEST(CompanyCode, OnlyThreeLettersOrDigitsMayEnterTheCommand) {
  for (const char* ok : {"001", "A1b", "XYZ"}) EXPECT_TRUE(valid_company_code(ok)) << ok;
  // These fail for quotes, ampersands, pipes, blanks, a length other than three, and bytes outside
  // the ASCII letters and digits.
  for (const char* bad : {"1\"&", "01 ", "  1", "01", "0012", "a&b", "1|2", "\xC3\x87\x41"})
    EXPECT_FALSE(valid_company_code(bad)) << bad;
}

}  // namespace
}  // namespace qir::catalogue
