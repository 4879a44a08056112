// The register export 01-GERAR over real store files: the log lines of a run, the
// outbox files, and every register line exactly as the site receives it.
#include "uploader/register_export.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "common/zoned.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"
#include "uploader/export_run.h"
#include "uploader/person_lines.h"
#include "uploader/product_lines.h"
#include "uploader/test_support.h"

namespace qir::uploader {
namespace {

namespace fs = std::filesystem;
namespace ct = layouts::code_tables;
namespace cfo = layouts::tabecfo;
namespace ncm = layouts::tabencm;
namespace pro = layouts::produto;
namespace cli = layouts::cliente;
namespace frn = layouts::fornece;

using testing::record_of;

// `text` cut or padded with blanks to `width`: a field as the line carries it.
std::string p(std::string_view text, std::size_t width) { return padded(text, width); }

// Builds a 31-character table record: code in 3, description in 25, then a second 3-character code
// that repeats the code unless copy is given. The exported line carries only the first two fields.
std::string code_table(std::string_view code, std::string_view description, std::string_view copy = "") {
  return p(code, 3) + p(description, 25) + p(copy.empty() ? code : copy, 3);
}

// A signed 7+4 quantity as the store keeps it ("-5" is "0000005000}", zone 5 on its last digit).
std::string quantity(std::string_view value) { return zoned(*Decimal::parse(value), {7, 4, true}); }

// A full GERAL run logs these seven lines even on an empty store, as the first test shows.
const std::vector<std::string> kGeneralRunLog = {
    " -> INICIO",  " -> TABELAS",  " -> Tabelas atualizadas !!!", " -> PRODUTO",
    " -> CLIENTES", " -> FORNECEDORES", " -> QIRTXT.TXT GERADO"};

using RegisterExport = testing::RegisterExportTest;

// Even with no records the run makes exactly one outbox file, named from the fixture clock, of
// zero bytes.
TEST_F(RegisterExport, EmptyStoreGivesTheRunsLogLinesAndOneEmptyOutboxFile) {
  run_export("GERAL");
  EXPECT_EQ(log, kGeneralRunLog);
  ASSERT_EQ(outbox_names(), std::vector<std::string>{"2026030214050900.txt"});
  EXPECT_EQ(fs::file_size(outbox() / "2026030214050900.txt"), 0u);
  EXPECT_TRUE(front.console_lines.empty());
  // After a run in which no record was held, the lock panel is left hidden.
  auto* window = static_cast<RegisterExportWindow*>(runtime.window(kExportModule));
  EXPECT_FALSE(window->frm_bloq.visible());
  EXPECT_EQ(window->cm_static1.frame(), &window->frm_bloq);  // its text is seen only with the panel
}

// For each of three files, removing it makes both runs end before their first log line and leave
// no outbox. The file is remade before the next case, so only one file is missing at a time.
TEST_F(RegisterExport, AStoreFileThatDoesNotOpenGivesUpTheRunSilently) {
  for (StoreFile f : {StoreFile::kAutoite, StoreFile::kUsuario, StoreFile::kTaberam}) {
    SCOPED_TRACE(std::string(layout(f).name));
    fs::remove(host(layout(f).path));
    for (const char* chamada : {"GERAL", "COM_VENDA"}) run_export(chamada);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(outbox_names().empty());
    EXPECT_TRUE(front.console_lines.empty());
    make_store_file(layout(f));
  }
  // A file of other attributes ("39") counts as well; the product file keeps its flags.
  put(StoreFile::kProduto, {record_of(pro::layout(), {{pro::kProCodigo, "000001"}, {pro::kProVendido, "S"}})});
  // The file is recreated in place of the AUTOITE file with other attributes. The run gives up on
  // it just as on a missing file.
  records::IndexedFile other(host(layout(StoreFile::kAutoite).path), {306, {1, 8}, {}});
  fs::remove(host(layout(StoreFile::kAutoite).path));
  ASSERT_TRUE(other.open(records::OpenMode::kOutput).ok());
  other.close();
  run_export("COM_VENDA");
  EXPECT_TRUE(log.empty());
  // The stored product is read back after the failed run and still holds its sold flag.
  EXPECT_EQ(pro::kProVendido.in(std::string_view(records_of(StoreFile::kProduto)[0])), "S");
}

// The stored description holds every character the separator edit changes: & becomes "e", and |,
// ;, < and > become blanks.
TEST_F(RegisterExport, ACodeTableLineCarriesCodeAndDescriptionWithItsSeparatorsEdited) {
  const std::string stored = code_table("001", "CASA & CIA | LTDA; <A>", "999");
  put(StoreFile::kTabemar, {stored});
  run_export("GERAL");
  EXPECT_EQ(outbox_lines(), std::vector<std::string>{"L001=TABEMAR|001|CASA e CIA   LTDA   A    |&"});
  // Each line starts with the five-character L###= prefix; the line proper is TABEMAR|001| (12),
  // the 25-character description and |& (2), 39 in all.
  EXPECT_EQ(outbox_lines()[0].size(), 5u + 39);
  // The edit works on the walked copy only: the stored record is unchanged.
  EXPECT_EQ(records_of(StoreFile::kTabemar), std::vector<std::string>{stored});  // nothing written back
}

TEST_F(RegisterExport, TablesComeInTheirOrderEachInKeyOrderBeforeTheProducts) {
  const std::pair<StoreFile, const char*> tables[] = {
      {StoreFile::kTabezon, "TABEZON"}, {StoreFile::kTaberam, "TABERAM"}, {StoreFile::kTabeccu, "TABECCU"},
      {StoreFile::kTabecla, "TABECLA"}, {StoreFile::kTabegru, "TABEGRU"}, {StoreFile::kTabemar, "TABEMAR"}};
  // Each table is stored with B02 before A01 to show that the walk follows key order, not
  // insertion order.
  for (const auto& [file, tag] : tables) put(file, {code_table("B02", tag), code_table("A01", tag)});
  put(StoreFile::kTabecfo, {record_of(cfo::layout(), {{cfo::kCfoCodigo, "5102"}})});
  put(StoreFile::kTabencm, {record_of(ncm::layout(), {{ncm::kNcmCodigo, "12345678"}})});
  put(StoreFile::kProduto, {record_of(pro::layout(), {{pro::kProCodigo, "000001"}})});
  run_export("GERAL");
  std::vector<std::string> tags;
  // Each tag is the seven characters after L###=, plus the first three characters of the next
  // field when a bar follows, so key order becomes visible.
  for (const std::string& l : outbox_lines()) tags.push_back(l.substr(5, 7) + (l.substr(12, 1) == "|" ? l.substr(13, 3) : ""));
  // The six code tables come out in the reverse of the array above, each sorted by code. CFOP, NCM
  // and then the product with its three stock lines follow.
  EXPECT_EQ(tags, (std::vector<std::string>{"TABEMARA01", "TABEMARB02", "TABEGRUA01", "TABEGRUB02", "TABECLAA01",
                                            "TABECLAB02", "TABECCUA01", "TABECCUB02", "TABERAMA01", "TABERAMB02",
                                            "TABEZONA01", "TABEZONB02", "TABECFO510", "TABENCM123", "PRODUTO000",
                                            "ESTOQUE000", "ESTOQUE000", "ESTOQUE000"}));
}

// The 11 characters at {52, 11} are one-character items. The line takes the 1st, 2nd, 7th and 8th,
// so "12XXXX34YYY" gives |1|2|3|4| and the X and Y items are dropped.
TEST_F(RegisterExport, ACfopLineCarriesFourOfItsElevenOneCharacterItems) {
  std::string r = record_of(cfo::layout(), {{cfo::kCfoCodigo, "5102"},
                                            {cfo::kCfoCompl, "AB"},
                                            {cfo::kCfoDescricao, "VENDA DE MERCADORIA"},
                                            {{52, 11}, "12XXXX34YYY"},
                                            {cfo::kCfoValor1, "123"},
                                            {cfo::kCfoValor2, "45"},
                                            {cfo::kCfoValor3, "67"}});
  put(StoreFile::kTabecfo, {r});
  run_export("GERAL");
  // The description is padded to 35. The three values follow the four items, each in its stored
  // width.
  const std::string line = "L001=TABECFO|5102|AB|" + p("VENDA DE MERCADORIA", 35) + "|1|2|3|4|123|45|67|&";
  EXPECT_EQ(outbox_lines(), std::vector<std::string>{line});
  EXPECT_EQ(line.size(), 5u + 71);
}

TEST_F(RegisterExport, AnNcmLineIsFollowedByOneStateLinePerFilledEntryInEntryOrder) {
  std::string r = record_of(ncm::layout(), {{ncm::kNcmCodigo, "12345678"},
                                            {ncm::kNcmEx, "01"},
                                            {ncm::kNcmDescricao, "CARNES | MIUDOS"},
                                            {ncm::kNcmValor1, "1200"},
                                            {ncm::kNcmValor2, "0350"},
                                            {ncm::kNcmValor3, "0000"},
                                            {ncm::kNcmValor4, "9999"},
                                            {ncm::kNcmValor5, "0000123"}});
  // Writes the seven items of state entry n into the record. Entries not written stay as record_of
  // left them, with a blank state, and so give no line.
  auto entry = [&r](std::size_t n, std::string_view uf, std::string_view val1, std::string_view flag,
                    std::string_view val2, std::string_view val3, std::string_view val4, std::string_view percred) {
    for (auto [f, v] : {std::pair{ncm::kNcmUf, uf}, {ncm::kNcmUfval1, val1}, {ncm::kNcmUfflag, flag},
                        {ncm::kNcmUfval2, val2}, {ncm::kNcmUfval3, val3}, {ncm::kNcmUfval4, val4},
                        {ncm::kNcmPercred, percred}})
      ncm::kNcmEstados.field(n, f).put(r, v);
  };
  // The items are passed in record order; the state line reorders them as val3, val1, val2, val4,
  // percred and puts the flag last.
  entry(1, "SP", "01800", "S", "00700", "120", "012500", "033330");
  entry(2, "  ", "99999", "X", "99999", "999", "999999", "999999");  // free, whatever its numbers
  entry(3, "RJ", "02000", "N", "00000", "000", "000000", "000000");
  entry(4, "| ", "11111", "Z", "11111", "111", "111111", "111111");  // "|" edited to a blank: free
  entry(30, " M", "00100", "S", "00200", "030", "000400", "000500");  // a blank and a letter: filled
  // The second NCM record has only its code, so its line shows the blank EX, blank description and
  // zero numbers that record_of leaves.
  put(StoreFile::kTabencm, {r, record_of(ncm::layout(), {{ncm::kNcmCodigo, "99999999"}})});
  run_export("GERAL");
  const std::string key = "|12345678|01|";
  // Each state line repeats its parent's code and EX, and the lines are numbered on from the
  // parent's line in the same sequence.
  const std::vector<std::string> expected = {
      "L001=TABENCM" + key + p("CARNES   MIUDOS", 35) + "|1200|0350|0000|9999|0000123|&",
      "L002=ESTANCM" + key + "SP|120|01800|00700|012500|033330|S|&",
      "L003=ESTANCM" + key + "RJ|000|02000|00000|000000|000000|N|&",
      "L004=ESTANCM" + key + " M|030|00100|00200|000400|000500|S|&",
      "L005=TABENCM|99999999|  |" + p("", 35) + "|0000|0000|0000|0000|0000000|&",
  };
  EXPECT_EQ(outbox_lines(), expected);
  // 85 and 56 are the lengths of the NCM and state lines without their L###= prefix.
  EXPECT_EQ(expected[0].size(), 5u + 85);
  EXPECT_EQ(expected[1].size(), 5u + 56);
}

// 499 brand lines plus the NCM line fill the 500 lines of one file. The NCM's two state lines then
// start the next file at L001, so numbering restarts per file and a parent's state lines can land
// in another file.
TEST_F(RegisterExport, StateLinesOfTheFiveHundredthLineBeginTheNextFile) {
  std::vector<std::string> brands;
  for (int i = 1; i <= 499; ++i) brands.push_back(code_table(fmt::format("{:03}", i), "MARCA"));
  put(StoreFile::kTabemar, brands);
  std::string r = record_of(ncm::layout(), {{ncm::kNcmCodigo, "12345678"}});
  ncm::kNcmEstados.field(1, ncm::kNcmUf).put(r, "SP");
  ncm::kNcmEstados.field(2, ncm::kNcmUf).put(r, "RJ");
  put(StoreFile::kTabencm, {r});
  run_export("GERAL");
  const auto names = outbox_names();
  ASSERT_EQ(names.size(), 2u);
  const std::string first = qir::testing::read_file(outbox() / names[0]);
  const std::string second = qir::testing::read_file(outbox() / names[1]);
  EXPECT_TRUE(first.ends_with("L499=TABEMAR|499|MARCA                    |&L500=TABENCM|12345678|  |" + p("", 35) +
                              "|0000|0000|0000|0000|0000000|&"));
  EXPECT_TRUE(second.starts_with("L001=ESTANCM|12345678|  |SP|"));
  // Counting "&" counts lines, since each line ends with exactly one.
  EXPECT_EQ(std::count(second.begin(), second.end(), '&'), 2);
}

// A product with every exported field set, as the PRODUTO line must carry it.
std::string full_product() {
  // The descriptions carry &, | and quotes to exercise the edit. PRO-FLAG1 "S" with PRO-FLAG2 "N"
  // exercises the flag rule. The two stocks, 3.5 and 1.25, exercise the sum.
  return record_of(pro::layout(), {{pro::kProCodigo, "000123"},      {pro::kProCodalt1, "7891234567890"},
                                   {pro::kProCodalt2, "ALT2"},       {pro::kProDescr1, "ARROZ & FEIJAO | TIPO 1"},
                                   {pro::kProDescr2, "D2 \"X\""},    {pro::kProDescr3, "D3"},
                                   {pro::kProUnidade, "KG"},         {pro::kProCodtab1, "T1A"},
                                   {pro::kProCodtab2, "T2A"},        {pro::kProCodtab3, "T3A"},
                                   {pro::kProCodtab4, "T4A"},        {pro::kProValor1, "00000125000"},
                                   {pro::kProValor2, "00000000001"}, {pro::kProFlag1, "S"},
                                   {pro::kProFlag2, "N"},            {pro::kProOrigem, "0"},
                                   {pro::kProCst, "60"},             {pro::kProAliquota, "1800"},
                                   {pro::kProValor15, "0150"},       {pro::kProValor4, "0275"},
                                   {pro::kProValor14, "007"},        {pro::kProNcm, "12345678"},
                                   {pro::kProNcmEx, "01"},           {pro::kProPreco, "00000129900"},
                                   {pro::kProValor6, "00000000006"}, {pro::kProValor8, "00000000008"},
                                   {pro::kProValor7, "00000000007"}, {pro::kProValor11, "00000000011"},
                                   {pro::kProValor12, "00000000012"}, {pro::kProFlag3, "F"},
                                   {pro::kProVendido, "S"},          {pro::kProValor13, "0000013"},
                                   {pro::kProPreco2, "00000099900"}, {pro::kProValor9, "00000000009"},
                                   {pro::kProValor10, "00000000010"}, {pro::kProEstoque, quantity("3.5")},
                                   {pro::kProEstoque2, quantity("1.25")}});
}

TEST_F(RegisterExport, AProductGivesItsLineAndThreeStockLines) {
  const std::string stored = full_product();
  put(StoreFile::kProduto, {stored});
  run_export("GERAL");
  const std::string product =
      "L001=PRODUTO|000123|" + p("7891234567890", 18) + "|" + p("ALT2", 18) + "|" + p("ARROZ e FEIJAO   TIPO 1", 40) +
      "|" + p("D2  X", 40) + "|" + p("D3", 40) +
      "|KG|T1A|T2A|T3A|T4A|00000125000|00000000001|S|S|0|60|1800|0150|0275|007|12345678|01|00000129900|00000000006|"
      "00000000008|00000000007|00000000011|00000000012|F|S|0000013|&";
  const std::string prices = "|00000099900|00000000009|00000000010|&";
  // Only store 265 carries 3.5 + 1.25 = 4.75, written as 7 integer digits and 4 decimals:
  // 00000047500. Stores 167 and 296 carry eleven zeros.
  const std::vector<std::string> expected = {product, "L002=ESTOQUE|000123|167|00000000000" + prices,
                                             "L003=ESTOQUE|000123|265|00000047500" + prices,
                                             "L004=ESTOQUE|000123|296|00000000000" + prices};
  EXPECT_EQ(outbox_lines(), expected);
  // 344 and 68 are the PRODUTO and ESTOQUE line lengths without the five-character L###= prefix.
  EXPECT_EQ(product.size(), 5u + 344);
  EXPECT_EQ(expected[1].size(), 5u + 68);
  // The product file keeps its separators and its PRO-FLAG2 "N".
  EXPECT_EQ(records_of(StoreFile::kProduto), std::vector<std::string>{stored});
}

TEST(StockQuantity, TheSumOfBothQuantitiesNeverBelowZero) {
  struct Case {
    const char* estoque;
    const char* estoque2;
    const char* expected;
  } cases[] = {
      {"3.5", "1.25", "00000047500"},
      {"-5", "9", "00000000000"},         // the stock alone below zero
      {"2", "-5", "00000000000"},         // the sum below zero: none, not its magnitude
      {"-0", "1.25", "00000012500"},      // minus zero is zero
      {"5000000", "5000000", "00000000000"},  // ten million loses its eighth digit
      {"9999999.9999", "0", "99999999999"},
      {"1234567.8912", "0.0001", "12345678913"},
      {"0", "0", "00000000000"},
  };
  // Each case starts from the layout's initial record, so no case sees fields left by another.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.estoque) + " + " + c.estoque2);
    std::string r = pro::layout().initial;
    pro::kProEstoque.put(r, quantity(c.estoque));
    pro::kProEstoque2.put(r, quantity(c.estoque2));
    // The record gets a zero whose last digit has the negative zone in it. The expected result
    // shows that this minus zero is not treated as below zero.
    if (std::string_view(c.estoque) == "-0") pro::kProEstoque.put(r, "0000000000p");  // zone 5 over a zero
    EXPECT_EQ(stock_quantity(r), c.expected);
  }
}

TEST_F(RegisterExport, ProductFlagRuleAndItsSoldFlagInTheGeneralRun) {
  put(StoreFile::kProduto,
      {record_of(pro::layout(), {{pro::kProCodigo, "000001"}, {pro::kProFlag1, "N"}, {pro::kProFlag2, "X"},
                                 {pro::kProVendido, "N"}}),
       record_of(pro::layout(), {{pro::kProCodigo, "000002"}, {pro::kProFlag1, "S"}, {pro::kProFlag2, "N"},
                                 {pro::kProVendido, " "}}),
       // Below "000000": never exported.
       record_of(pro::layout(), {{pro::kProCodigo, "00000 "}})});
  // The third record's code sorts below "000000", where the walk starts, so it gives no line.
  run_export("GERAL");
  const auto products = lines_of("PRODUTO");
  ASSERT_EQ(products.size(), 2u);
  // Fields 14, 15 and 31 (PRO-FLAG1, PRO-FLAG2, sold flag) of each line.
  auto flags = [](const std::string& line) { return line.substr(224, 3) + line.substr(line.size() - 11, 1); };
  // Flag1 "N" leaves the "X" in flag2. Flag1 "S" makes flag2 "S", while the blank sold flag goes
  // out blank.
  EXPECT_EQ(flags(products[0]), "N|XN");
  EXPECT_EQ(flags(products[1]), "S|S ");
  // A sold flag of "N" drops nothing in a GERAL run: both products give three stock lines each.
  EXPECT_EQ(lines_of("ESTOQUE").size(), 6u);
}

// A customer with every exported field set.
std::string full_customer(std::string_view date = "25122024", std::string_view obs1 = "AB") {
  return record_of(cli::layout(), {{cli::kCliCodigo, "000042"},   {cli::kCliTipopessoa, "F"},
                                   {cli::kCliCnpj, ""},           {cli::kCliCpf, "12345678901"},
                                   {cli::kCliOutrodoc, "RG 123"}, {cli::kCliTexto1, "T1"},
                                   {cli::kCliNome, "JOSE & MARIA | SILVA 'JR'"},
                                   {cli::kCliEndereco, "RUA A"},  {cli::kCliNumero, "00010"},
                                   {cli::kCliCompl, "AP 1"},      {cli::kCliBairro, "CENTRO"},
                                   {cli::kCliCidade, "SAO PAULO"}, {cli::kCliUf, "SP"},
                                   {cli::kCliCep, "01310100"},    {cli::kCliCodmun, "3550308"},
                                   {cli::kCliTexto6, "T6"},       {cli::kCliValor1, "0004"},
                                   {cli::kCliEndereco2, "RUA C"}, {cli::kCliNumero2, "00020"},
                                   {cli::kCliCompl2, "C2"},       {cli::kCliBairro2, "B2"},
                                   {cli::kCliCidade2, "CAMPINAS"}, {cli::kCliUf2, "RJ"},
                                   {cli::kCliCep2, "13010000"},   {cli::kCliCodmun2, "3509502"},
                                   {cli::kCliTexto8, "T8"},       {cli::kCliTexto2, "T2"},
                                   {cli::kCliTexto3, "T3"},       {cli::kCliTexto4, "T4"},
                                   {cli::kCliTexto5, "T5"},       {cli::kCliTexto7, "T7"},
                                   {cli::kCliObs1, obs1},         {cli::kCliCodtab1, "CT1"},
                                   {cli::kCliCodtab2, "CT2"},     {cli::kCliFlag1, "1"},
                                   {cli::kCliFlag2, "2"},         {cli::kCliFlag3, "3"},
                                   {cli::kCliFlag4, "S"},         {cli::kCliData, date}});
}

TEST_F(RegisterExport, ACustomerLineEndsWithItsLastFlagAndTheDateWithoutASeparator) {
  // The second customer: code 000043, zero date, blank text lines.
  std::string second = full_customer("00000000", "");
  cli::kCliCodigo.put(second, "000043");
  // Both the code and the document key must differ, or the second record could not be stored
  // beside the first.
  cli::kCliDocumento.put(second, "43");  // the document key is unique
  put(StoreFile::kCliente, {full_customer(), second});
  run_export("GERAL");
  const std::string body =
      "|F|" + p("", 14) + "|12345678901|" + p("RG 123", 20) + "|" + p("T1", 17) + "|" +
      p("JOSE e MARIA   SILVA  JR ", 60) + "|" + p("RUA A", 35) + "|00010|" + p("AP 1", 10) + "|" + p("CENTRO", 25) +
      "|" + p("SAO PAULO", 25) + "|SP|01310100|3550308|" + p("T6", 30) + "|0004|" + p("RUA C", 35) + "|00020|" +
      p("C2", 10) + "|" + p("B2", 25) + "|" + p("CAMPINAS", 25) + "|RJ|13010000|3509502|" + p("T8", 14) + "|" +
      p("T2", 20) + "|" + p("T3", 20) + "|" + p("T4", 20) + "|" + p("T5", 50) + "|" + p("T7", 50) + "|";
  const std::vector<std::string> expected = {
      "L001=CLIENTE|000042" + body + "AB" + std::string(201, ' ') + "|CT1|CT2|1|2|3|S2024-12-25|&",
      "L002=CLIENTE|000043" + body + std::string(203, ' ') + "|CT1|CT2|1|2|3|S0000-00-00|&",
  };
  EXPECT_EQ(lines_of("CLIENTE"), expected);
  // 841 is the customer line's length without its L###= prefix.
  EXPECT_EQ(expected[0].size(), 5u + 841);
}

TEST_F(RegisterExport, ASupplierLineHasNoSecondAddressAndEndsWithItsThirdFlagAndTheDate) {
  const std::string r = record_of(
      frn::layout(), {{frn::kForCodigo, "000007"},  {frn::kForTipopessoa, "J"},   {frn::kForCnpj, "12345678000199"},
                      {frn::kForCpf, "00000000000"}, {frn::kForOutrodoc, "OD"},   {frn::kForTexto1, "X1"},
                      {frn::kForNome, "FORNECEDOR & CIA"}, {frn::kForEndereco, "AV B"}, {frn::kForNumero, "00100"},
                      {frn::kForCompl, "SALA 2"},   {frn::kForBairro, "IND"},     {frn::kForCidade, "CAMPINAS"},
                      {frn::kForUf, "SP"},          {frn::kForCep, "13010000"},   {frn::kForCodmun, "3509502"},
                      {frn::kForTexto6, "X6"},      {frn::kForValor1, "0009"},    {frn::kForTexto2, "X2"},
                      {frn::kForTexto3, "X3"},      {frn::kForTexto4, "X4"},      {frn::kForTexto5, "X5"},
                      {frn::kForTexto7, "X7"},      {frn::kForObs2, "O2"},        {frn::kForObs4, "O4"},
                      {frn::kForCodtab1, "F1"},     {frn::kForCodtab2, "F2"},     {frn::kForFlag1, "A"},
                      {frn::kForFlag2, "B"},        {frn::kForFlag3, "C"},        {frn::kForData, "01022025"}});
  put(StoreFile::kFornece, {r});
  run_export("GERAL");
  // Blank text lines stay in place as 50 blanks each, so O2 and O4 keep their positions in the
  // 203-character joined text. The two-character codes are padded to three.
  const std::string line = "L001=FORNECE|000007|J|12345678000199|00000000000|" + p("OD", 20) + "|" + p("X1", 17) +
                           "|" + p("FORNECEDOR e CIA", 60) + "|" + p("AV B", 35) + "|00100|" + p("SALA 2", 10) + "|" +
                           p("IND", 25) + "|" + p("CAMPINAS", 25) + "|SP|13010000|3509502|" + p("X6", 30) + "|0009|" +
                           p("X2", 20) + "|" + p("X3", 20) + "|" + p("X4", 20) + "|" + p("X5", 50) + "|" + p("X7", 50) +
                           "|" + p("", 50) + " " + p("O2", 50) + " " + p("", 50) + " " + p("O4", 50) +
                           "|F1 |F2 |A|B|C2025-02-01|&";
  EXPECT_EQ(lines_of("FORNECE"), std::vector<std::string>{line});
  EXPECT_EQ(line.size(), 5u + 699);
  // Customers come before suppliers, and suppliers end the run.
  put(StoreFile::kCliente, {full_customer()});
  log.clear();
  run_export("GERAL");
  const auto lines = outbox_lines();
  EXPECT_EQ(lines.back().substr(5, 7), "FORNECE");
  EXPECT_EQ(lines[lines.size() - 2].substr(5, 7), "CLIENTE");
}

TEST_F(RegisterExport, ThreeHundredProductsMakeThreeFilesOf500500And200LinesOfOneDate) {
  std::vector<std::string> products;
  // 300 products give 1,200 lines at four per product, so 125 products fill 500 lines and every
  // file ends on a whole product.
  for (int i = 1; i <= 300; ++i) products.push_back(record_of(pro::layout(), {{pro::kProCodigo, fmt::format("{:06}", i)}}));
  put(StoreFile::kProduto, products);
  clock.set(2026, 3, 2, 23, 59, 59, 99);  // the run crosses midnight: every file keeps the date read first
  run_export("GERAL");
  std::map<std::string, std::string> files;
  for (const auto& name : outbox_names()) files[name] = qir::testing::read_file(outbox() / name);
  auto lines_in = [](const std::string& bytes) { return std::count(bytes.begin(), bytes.end(), '&'); };
  ASSERT_EQ(files.size(), 3u);
  const std::string first = "2026030223595999.txt", second = "2026030200000000.txt", third = "2026030200000001.txt";
  EXPECT_EQ(lines_in(files[first]), 500);
  EXPECT_EQ(lines_in(files[second]), 500);
  EXPECT_EQ(lines_in(files[third]), 200);
  // Product 125's four lines end the first file; product 126 begins the second.
  EXPECT_TRUE(files[first].ends_with("L500=ESTOQUE|000125|296|00000000000|00000000000|00000000000|00000000000|&"));
  EXPECT_TRUE(files[second].starts_with("L001=PRODUTO|000126|"));
  // The third file begins with product 251 and holds the last 50 products, 200 lines.
  EXPECT_TRUE(files[third].starts_with("L001=PRODUTO|000251|"));
  // A run split over three files still logs one generated line at its end.
  EXPECT_EQ(log.back(), " -> QIRTXT.TXT GERADO");
}

TEST_F(RegisterExport, AnOutboxThatCannotBeWrittenIsLoggedAsNotGenerated) {
  put(StoreFile::kProduto, {full_product()});
  fs::remove_all(root / "C" / "VornelInformatica" / "Sincronizar");
  // A plain file where the outbox folder should be makes the outbox unwritable. The run then logs
  // only its start and the not-generated line, skipping the table and product lines.
  platform::testing::write_file(root / "C" / "VornelInformatica" / "Sincronizar", "a file where the folder should be");
  run_export("GERAL");
  std::vector<std::string> expected = {" -> INICIO", " -> QIRTXT.TXT NAO GERADO !!!"};
  EXPECT_EQ(log, expected);
  ASSERT_EQ(front.console_lines.size(), 1u);
  // The single console line names the folder that could not be used.
  EXPECT_NE(front.console_lines[0].find("Sincronizar"), std::string::npos) << front.console_lines[0];
}

TEST_F(RegisterExport, TwoRunsMakeTwoFilesWithTheirOwnTimes) {
  put(StoreFile::kTabemar, {code_table("001", "UM")});
  run_export("GERAL");
  run_export("GERAL");
  // The two runs get names that differ in their last digit, so the first file is kept beside the
  // second.
  EXPECT_EQ(outbox_names(), (std::vector<std::string>{"2026030214050900.txt", "2026030214050901.txt"}));
  // Each run logs its own full set of seven lines.
  EXPECT_EQ(log.size(), 2 * kGeneralRunLog.size());
}

}  // namespace
}  // namespace qir::uploader
