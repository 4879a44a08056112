#include "common/text.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(Text, SourceLiteralsBecomeOneBytePerCharacter) {
  struct Case {
    const char* utf8_text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Arquivo de Parâmetros sendo acessado !!!", "Arquivo de Par\xE2metros sendo acessado !!!"},
      {"Aguardando a liberação do registro !!!", "Aguardando a libera\xE7\xE3o do registro !!!"},
      {"Transferências ...", "Transfer\xEAncias ..."},
      {"Atualização", "Atualiza\xE7\xE3o"},
      {"€ – “x” Ÿ", "\x80 \x96 \x93x\x94 \x9F"},  // the 0x80-0x9F block
      {"→ 中", "? ?"},                           // not in Windows-1252
      {"a\xC3", "a?"},                            // cut UTF-8 sequence
      {"\xFF\xFEz", "??z"},                       // bytes that are no UTF-8
  };
  for (const auto& c : cases) {
    const std::string got = cp1252(c.utf8_text);
    EXPECT_EQ(got, c.bytes) << c.utf8_text;
  }
  EXPECT_EQ(cp1252("Atualização").size(), 11u);
}

TEST(Text, BytesShowAsUtf8AtTheConsole) {
  EXPECT_EQ(utf8("Par\xE2metros \x80"), "Parâmetros €");
  EXPECT_EQ(utf8(cp1252("Atualização Geral comandada manualmente ...")),
            "Atualização Geral comandada manualmente ...");
  // Undefined codes and control bytes show as the replacement character; tab stays.
  EXPECT_EQ(utf8(std::string("a\x81\x00\n\tb", 6)), "a\uFFFD\uFFFD\uFFFD\tb");
  for (int b = 0xA0; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(cp1252(utf8(one)), one) << b;
  }
}

}  // namespace
}  // namespace qir
