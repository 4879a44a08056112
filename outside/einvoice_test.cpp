// The e-invoice stand-in: its test authority, its refusals, its document.
#include "outside/einvoice.h"

#include <gtest/gtest.h>

#include <utility>

#include <fmt/format.h>

#include "common/testing.h"
#include "common/text.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/testing.h"

namespace qir::outside {
namespace {

namespace nfs = layouts::notafis;
namespace nfi = layouts::notaite;
using layouts::testing::make_store_file;
using layouts::testing::read_record;

// Invoice `number` of series "1", customer 000012, dated 2026-03-02 08:00.
std::string header(int number) {
  std::string h = nfs::layout().initial;
  // The number is zero-padded to nine digits in the key, as the number field reads back: 101 gives
  // 000000101.
  nfs::kNfsChave.put(h, fmt::format("201{:09}1  00C000012", number));
  nfs::kNfsData.put(h, "20260302");
  nfs::kNfsHora.put(h, "0800");
  nfs::kNfsOperacao.put(h, "TRANSFERENCIA");
  nfs::kNfsModelo.put(h, "55");
  return h;
}

// Each test starts with the fake authority in the test environment, headers 1 to 3 and an empty
// NOTAITE file.
class EinvoiceTest : public qir::testing::ProgramTest {
 protected:
  EinvoiceTest() : ProgramTest(Edition::kTornavi) {
    settings.einvoice = "fake";
    common.w_ambiente = "TESTE";
    make_store_file(paths, nfs::layout(), {header(1), header(2), header(3)});
    make_store_file(paths, nfi::layout());
  }
  // Asks for invoice `number` the way the transfers job does: its key in LK-CHAVE-NFE.
  void ask(int number) { put_padded(common.lk(CommonArea::kLkChaveNfe), nfs::kNfsChave.in(header(number))); }
  // Reads a header back from the store by its key, to see what issue_invoice wrote.
  std::string stored(int number) { return read_record(paths, nfs::layout(), std::string(nfs::kNfsChave.in(header(number)))); }
};

TEST(FakeAuthority, TheKeyIsAnAccessKeyWithItsCheckDigitAndTheProtocolHas17Digits) {
  // The check digit of the example key of the national e-invoice manual.
  EXPECT_EQ(key_check_digit("5206043300991100250655012000000780026730161"), '5');
  // Date 20260302 and customer 000012 make up the fixed parts checked below.
  const std::string key = fake_access_key(header(101));
  ASSERT_EQ(key.size(), 44u);
  EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(key.substr(0, 6), "352603");             // state and year-month of the date
  EXPECT_EQ(key.substr(6, 14), "00000000000012");    // the counterpart
  EXPECT_EQ(key.substr(20, 2), "55");
  EXPECT_EQ(key.substr(22, 3), "100");               // series "1  ", blanks as zeros
  EXPECT_EQ(key.substr(25, 9), "000000101");
  EXPECT_EQ(key[43], key_check_digit(key.substr(0, 43)));
  EXPECT_EQ(fake_access_key(header(101)), key);      // the same header, the same key
  // The number enters both the number digits and the 8-digit code, so another invoice gets another
  // key.
  EXPECT_NE(fake_access_key(header(102)), key);
  // This is 135, year 26, number 000000101 and series 100.
  EXPECT_EQ(fake_protocol(header(101)), "13526000000101100");
}

TEST_F(EinvoiceTest, FakeAuthorisesUnderTestRewritingOnlyKeyAndProtocol) {
  // All nine digits are needed, because refused compares the whole number field.
  settings.einvoice_fake_refuse = {"000000002"};
  for (int n : {1, 2, 3}) {
    ask(n);
    issue_invoice(program);
  }
  for (int n : {1, 3}) {
    std::string expected = header(n);
    nfs::kNfsChaveAcesso.put(expected, fake_access_key(header(n)));
    nfs::kNfsProtocolo.put(expected, fake_protocol(header(n)));
    // The whole record is compared, so a change to any field besides key and protocol would fail
    // here.
    EXPECT_EQ(stored(n), expected) << n;
  }
  EXPECT_EQ(stored(2), header(2));
  // The authorised invoices add no console line; the refused one adds exactly one.
  EXPECT_EQ(front.console_lines,
            std::vector<std::string>{cp1252("NFE-EMITIR: NF 000000002/1 recusada pela autorização de teste")});
}

TEST_F(EinvoiceTest, OutsideTheTestEnvironmentOrSwitchedOffNothingIsAuthorised) {
  struct Case {
    const char* einvoice;
    const char* ambiente;
    const char* line;
  };
  // Lowercase and a leading blank both miss the test environment; "off" refuses even inside it.
  const Case cases[] = {
      {"fake", "OFICIAL", "NFE-EMITIR: ambiente \"OFICIAL\" não é o de teste: NF 000000001/1 não autorizada (einvoice = \"fake\")"},
      {"fake", "teste", "NFE-EMITIR: ambiente \"teste\" não é o de teste: NF 000000001/1 não autorizada (einvoice = \"fake\")"},
      {"fake", " TESTE", "NFE-EMITIR: ambiente \" TESTE\" não é o de teste: NF 000000001/1 não autorizada (einvoice = \"fake\")"},
      {"off", "TESTE", "NFE-EMITIR: emissão eletrônica desligada (einvoice = \"off\"): NF 000000001/1 não autorizada"},
  };
  for (const Case& c : cases) {
    // Cleared so each case sees only its own line.
    front.console_lines.clear();
    settings.einvoice = c.einvoice;
    common.w_ambiente = c.ambiente;
    ask(1);
    issue_invoice(program);
    EXPECT_EQ(stored(1), header(1)) << c.einvoice << " " << c.ambiente;
    EXPECT_EQ(front.console_lines, std::vector<std::string>{cp1252(c.line)});
  }
}

TEST_F(EinvoiceTest, AHeaderHeldByAnotherProgramIsWaitedForAndAMissingOneIsNamed) {
  // A second handle opened straight on the host file. Reading header 1 for update through it holds
  // the record as another program would.
  records::IndexedFile other(paths.host(nfs::layout().path).value(), nfs::layout().attributes);
  ASSERT_TRUE(other.open(records::OpenMode::kUpdate).ok());
  std::string held = header(1);
  ASSERT_TRUE(other.read(held).ok());
  int pauses = 0;
  // Called at each pause of the wait; the third pause releases the record.
  runtime.set_flush_point([&] {
    if (++pauses == 3) other.release();  // the other program lets go during the wait
  });
  ask(1);
  issue_invoice(program);
  // At least three pauses show that the call waited instead of failing.
  EXPECT_GE(pauses, 3);
  EXPECT_EQ(nfs::kNfsProtocolo.in(stored(1)), fake_protocol(header(1)));

  // Invoice 7 is not in the store, so the read fails and the console line carries its status.
  ask(7);
  issue_invoice(program);
  EXPECT_EQ(front.console_lines.back(), cp1252("NFE-EMITIR: NF 000000007/1 não autorizada: cabeçalho não lido (status 23)"));
}

TEST_F(EinvoiceTest, TheDocumentListsTheHeaderAndItsItemsAndGoesToTheSpool) {
  // Header 1 is already authorised, with a products total of 37.03, and is stored beside header 2.
  std::string h = header(1);
  nfs::kNfsChaveAcesso.put(h, fake_access_key(h));
  nfs::kNfsProtocolo.put(h, fake_protocol(h));
  nfs::kNfsTotitens2.put(h, *Decimal::parse("37.03"));
  make_store_file(paths, nfs::layout(), {h, header(2)});
  std::vector<std::string> items;
  for (int i : {1, 2}) {
    // Items 001 and 002 of invoice 1, with quantity 3.000 each.
    std::string item = nfi::layout().initial;
    nfi::kNfiNota.put(item, nfs::kNfsChave.in(std::string_view(h)));
    nfi::kNfiItem.put(item, fmt::format("{:03}", i));
    nfi::kNfiProduto.put(item, "000123");
    nfi::kNfiDescr1.put(item, fmt::format("PRODUTO {}", i));
    nfi::kNfiQtd.put(item, *Decimal::parse("3.000"));
    items.push_back(item);
  }
  std::string other = items[0];  // an item of invoice 2: not on the document of 1
  nfi::kNfiNota.put(other, nfs::kNfsChave.in(header(2)));
  // Invoice 2's item follows invoice 1's items in key order, so the read must stop at it.
  make_store_file(paths, nfi::layout(), {items[0], items[1], other});

  ask(1);
  print_document(program);
  // A printed document adds no console line.
  EXPECT_TRUE(front.console_lines.empty());
  const auto folder = host(places::kDanfeSpool);
  ASSERT_EQ(qir::testing::file_names(folder), std::vector<std::string>{"000000001-1.txt"});
  const std::string text = qir::testing::read_file(folder / "000000001-1.txt");
  EXPECT_EQ(text, document_text(h, items));
  // The series prints as stored, "1  ", so with the two separator blanks, four blanks stand before
  // MODELO.
  EXPECT_NE(text.find("NF 000000001  SERIE 1    MODELO 55"), std::string::npos) << text;
  // "3526" is the state and year; "0300" is the month and the customer's leading zeros.
  EXPECT_NE(text.find("CHAVE DE ACESSO 3526 0300"), std::string::npos) << text;
  EXPECT_NE(text.find("PRODUTO 2"), std::string::npos);
  EXPECT_EQ(text.find("PRODUTO 1", text.find("PRODUTO 1") + 1), std::string::npos);  // once: not invoice 2's
  EXPECT_NE(text.find("VALOR DOS PRODUTOS 37.03"), std::string::npos);

  ask(1);  // printed again: a second file, the first one kept
  print_document(program);
  // The same name again gets "-2"; it lists first since '-' sorts before '.'.
  EXPECT_EQ(qir::testing::file_names(folder), (std::vector<std::string>{"000000001-1-2.txt", "000000001-1.txt"}));
}

TEST_F(EinvoiceTest, ADocumentSpoolOutsideTheRootIsRefused) {
  // A folder that climbs above the root is refused with one console line, and nothing is created
  // outside.
  settings.danfe_spool = "C:\\..\\..\\escape";
  ask(1);
  print_document(program);
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("fora da raiz"), std::string::npos) << front.console_lines[0];
  EXPECT_FALSE(std::filesystem::exists(scratch / "escape"));
}

}  // namespace
}  // namespace qir::outside
