// The goods-entries job 04-ENTRADAS: start-up, the entries reply, the booking of header,
// item, stock and history, the acknowledgement file and the exchange with the site.
#include "transfers/entries_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "platform/records/indexed_file.h"
#include "transfers/run_journal.h"
#include "transfers/settle.h"
#include "transfers/stock_note.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

using layouts::testing::all_records;
using layouts::testing::make_store_file;
using layouts::testing::read_record;
namespace his = layouts::histmov;
namespace mvm = layouts::movimen;
namespace mvi = layouts::movitem;
namespace pro = layouts::produto;

// One entry line of the reply: lead byte, end-test field, id, document, item, product,
// quantity with its separator ("0000010,000").
std::string entry_line(std::string_view id, std::string_view document, std::string_view item,
                       std::string_view product, std::string_view qty) {
  return fmt::format("\nENTRADA:{}{}{}{}{}", id, document, item, product, qty);
}

std::string reply_of(const std::vector<std::string>& lines, bool end_tag = true) {
  std::string r = "\r\n";
  for (const auto& l : lines) r += l;
  if (end_tag) r += "\nFIM_FIM|";
  return r;
}

std::string product_record(std::string_view code, std::string_view stock = "0000000000@") {
  std::string p = pro::layout().initial;
  pro::kProCodigo.put(p, code);
  pro::kProCodalt1.put(p, "7890000000001");
  pro::kProDescr1.put(p, "PARAFUSO SEXTAVADO");
  pro::kProDescr2.put(p, "ACO");
  pro::kProUnidade.put(p, "UN");
  pro::kProInd1.put(p, "3");
  pro::kProInd2.put(p, "2");
  pro::kProMarca.put(p, "X");
  pro::kProEstoque.put(p, stock);
  return p;
}

class EntriesJobTest : public testing::TransfersTest {
 protected:
  void SetUp() override {
    register_entries_window(program);
    testing::make_start_files(paths, "012", "MONITOR");
    make_store_file(paths, pro::layout(), {product_record("000123")});
    make_store_file(paths, his::layout());
    make_store_file(paths, mvm::layout());
    make_store_file(paths, mvi::layout());
    put_padded(common.lk(CommonArea::kLkUsuario), "MONITOR");
    common.w_datref = "02032026";
    clock.set(2026, 3, 2, 10, 7, 0);
  }

  void run_job() {
    front.status_lines.clear();
    front.console_lines.clear();
    ASSERT_EQ(runtime.call_form(kEntriesModule), 0);
  }

  std::string stock(std::string_view code) { return std::string(pro::kProEstoque.in(read_record(paths, pro::layout(), std::string(code)))); }
  std::vector<std::string> history() { return all_records(paths, his::layout()); }
  std::vector<std::string> items() { return all_records(paths, mvi::layout()); }
  std::vector<std::string> headers() { return all_records(paths, mvm::layout()); }
  std::string acknowledged() { return testing::read_file(host(places::kEntriesReturn)); }

  const std::string two_entries = reply_of({entry_line("0000000001", "012345678", "001", "000123", "0000010,000"),
                                            entry_line("0000000002", "012345678", "002", "000123", "0000002.500")});
};

TEST_F(EntriesJobTest, TwoEntriesOfOneDocumentMakeOneHeaderTwoItemsStockAndHistory) {
  reply = two_entries;
  run_job();

  const auto h = headers();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(mvm::kMvmChave.in(h[0]), "10312345678");
  EXPECT_EQ(mvm::kMvmData.in(h[0]), "02032026");
  EXPECT_EQ(mvm::kMvmData1.in(h[0]), "02032026");
  EXPECT_EQ(mvm::kMvmTexto1.in(h[0]), "999");
  EXPECT_EQ(mvm::kMvmUsuario1.in(h[0]), "MONITOR   ");
  EXPECT_EQ(mvm::kMvmHora1.in(h[0]), "1007");
  EXPECT_EQ(mvm::kMvmLinhas.in(h[0]), std::string(300, ' '));
  EXPECT_EQ(mvm::kMvmData2.in(h[0]), "00000000");

  const auto it = items();
  ASSERT_EQ(it.size(), 2u);
  EXPECT_EQ(mvi::kMviChave.in(it[0]), "10312345678001");
  EXPECT_EQ(mvi::kMviChave.in(it[1]), "10312345678002");
  EXPECT_EQ(mvi::kMviQtd.at.in(it[0]), "00000100000");
  EXPECT_EQ(mvi::kMviQtd.at.in(it[1]), "00000025000");
  for (const auto& i : it) {
    EXPECT_EQ(mvi::kMviFator.at.in(i), "00000010000");
    EXPECT_EQ(mvi::kMviPreco.at.in(i), "00000000000");
    EXPECT_EQ(mvi::kMviProduto.in(i), "000123");
    EXPECT_EQ(mvi::kMviDescr1.in(i), padded("PARAFUSO SEXTAVADO", 40));
    EXPECT_EQ(mvi::kMviCodalt1.in(i), padded("7890000000001", 18));
    EXPECT_EQ(mvi::kMviUnidade.in(i), "UN");
    EXPECT_EQ(mvi::kMviInd1.in(i), "3");
  }

  const std::string p = read_record(paths, pro::layout(), "000123");
  EXPECT_EQ(pro::kProEstoque.in(p), "0000012500@");
  EXPECT_EQ(pro::kProMarca.in(p), " ");

  const auto hs = history();
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(his::kHisChave.in(hs[0]), "000123202603021007000");
  EXPECT_EQ(his::kHisChave.in(hs[1]), "000123202603021007001");
  const char* qty[] = {"0000010000@", "0000002500@"};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string& r = hs[k];
    EXPECT_EQ(his::kHisTipocli.in(r), "D");
    EXPECT_EQ(his::kHisCliente.in(r), "000000");
    EXPECT_EQ(his::kHisTexto1.in(r), "999");
    EXPECT_EQ(his::kHisData2.in(r), "20260302");
    EXPECT_EQ(his::kHisHora2.in(r), "0000");
    EXPECT_EQ(his::kHisProduto2.in(r), "000123");
    EXPECT_EQ(his::kHisDocumento.in(r), "12345678");
    EXPECT_EQ(his::kHisTipo.in(r), "103");
    EXPECT_EQ(his::kHisItem.in(r), k == 0 ? "001" : "002");
    EXPECT_EQ(his::kHisUnidade.in(r), "UN");
    EXPECT_EQ(his::kHisQtd.in(r), qty[k]);
    EXPECT_EQ(his::kHisFator.in(r), "00000010000");
    EXPECT_EQ(his::kHisUsuario.in(r), "MONITOR   ");
    EXPECT_EQ(his::kHisFlag2.in(r), "S");
    EXPECT_EQ(his::kHisNumnf.in(r), "000000000");
  }

  EXPECT_EQ(acknowledged(), "L001=0000000001|&L002=0000000002|&");
  EXPECT_EQ(posted, std::vector<std::string>{"L001=0000000001|&L002=0000000002|&"});
  EXPECT_EQ(front.status_lines,
            (std::vector<std::string>{"Buscando Entradas na nuvem ...",
                                      "Entrada: 0000000001/012345678/001/000123/0000010000",
                                      "Entrada: 0000000002/012345678/002/000123/0000002500",
                                      cp1252("Atualizando informações no site ...")}));
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_FALSE(runtime.is_open(kEntriesModule));
}

// The exchange: DEL, the download, and the post-back of RETOENT.TXT without a DEL before it.
TEST_F(EntriesJobTest, CommandsAreDeleteDownloadAndPostWithoutDeleteBeforeThePost) {
  reply = two_entries;
  run_job();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "CMD.EXE /C DEL C:\\VornelInformatica\\Temp\\RESPOSTA.TXT /Q");
  EXPECT_EQ(commands[1], "CMD.EXE /C C:\\VornelInformatica\\Temp\\COMANDO.bat");
  EXPECT_EQ(commands[2], commands[1]);
  ASSERT_EQ(batch_lines.size(), 2u);
  EXPECT_EQ(forms::trim_right(batch_lines[0]),
            "\\VornelInformatica\\Qir\\WGET \"http://127.0.0.1/GET_ENTRADA.php?CODIEMP=012\" "
            "--output-document=C:\\VornelInformatica\\Temp\\RESPOSTA.TXT --no-cache --no-check-certificate");
  EXPECT_EQ(forms::trim_right(batch_lines[1]),
            "\\VornelInformatica\\Qir\\WGET --post-file C:\\VornelInformatica\\Temp\\RETOENT.TXT "
            "\"http://127.0.0.1/WRT_ENTRADA.php\" "
            "--output-document=C:\\VornelInformatica\\Temp\\RESPOSTA.TXT --no-cache --no-check-certificate");
}

// A reply of the end tag only, and an empty reply: the two status lines, an empty
// RETOENT.TXT posted all the same. A reply without its end tag is read up to the end of
// the file: its whole entries are booked and acknowledged; an error page sent with HTTP
// 200, or junk, makes entries that no digit check lets through, so nothing is booked and
// the posted file is empty. A reply that held anything says that its tag was missing.
TEST_F(EntriesJobTest, AReplyIsReadUpToItsEndTagOrTheEndOfTheFileAndAlwaysPosted) {
  std::string junk(1024, ' ');
  unsigned seed = 7;
  for (char& c : junk) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string error_page = "<html><head><title>500</title></head><body>Internal Server Error</body></html>\n";
  struct Case {
    const char* what;
    std::string reply;
    std::string acknowledged;
    std::string stock;
    bool said;  // the missing tag said among the diagnostics (standard error)
  } cases[] = {{"the end tag only", reply_of({}), "", "0000000000@", false},
               {"an empty reply", "", "", "0000000000@", false},
               {"an error page", error_page, "", "0000000000@", true},
               {"1 KB of random bytes", junk, "", "0000000000@", true},
               {"two whole entries, no end tag",
                reply_of({entry_line("0000000001", "012345678", "001", "000123", "0000001,000"),
                          entry_line("0000000002", "012345678", "002", "000123", "0000001,500")},
                         false),
                "L001=0000000001|&L002=0000000002|&", "0000002500@", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reply = c.reply;
    posted.clear();
    front.console_lines.clear();
    front.diagnostic_lines.clear();
    std::filesystem::remove(host(places::kEntriesReturn));
    run_job();
    EXPECT_EQ(items().size(), c.acknowledged.size() / 17);
    EXPECT_EQ(stock("000123"), c.stock);
    EXPECT_EQ(front.status_lines.front(), "Buscando Entradas na nuvem ...");
    EXPECT_EQ(front.status_lines.back(), cp1252("Atualizando informações no site ..."));
    EXPECT_EQ(posted, std::vector<std::string>{c.acknowledged});
    const bool said = std::any_of(front.diagnostic_lines.begin(), front.diagnostic_lines.end(), [](const std::string& l) {
      return l.find("04-ENTRADAS: resposta do site sem FIM_FIM|") != std::string::npos;
    });
    EXPECT_EQ(said, c.said);
    if (!c.said) {
      EXPECT_TRUE(front.console_lines.empty());
    }
  }
}

// An id of zero ends the used entries: the third and those after it are listed only.
// Fifty entries: all booked and acknowledged, the last "L050="; a 51st is ignored and
// counted.
TEST_F(EntriesJobTest, TheTableEndsAtAZeroIdAndHoldsFiftyEntries) {
  reply = reply_of({entry_line("0000000001", "000000001", "001", "000123", "0000001,000"),
                    entry_line("0000000002", "000000001", "002", "000123", "0000001,000"),
                    entry_line("0000000000", "000000001", "003", "000123", "0000001,000"),
                    entry_line("0000000004", "000000001", "004", "000123", "0000001,000")});
  run_job();
  EXPECT_EQ(front.status_lines.size(), 6u);
  EXPECT_EQ(items().size(), 2u);
  EXPECT_EQ(acknowledged(), "L001=0000000001|&L002=0000000002|&");

  std::vector<std::string> lines;
  for (int k = 1; k <= 51; ++k)
    lines.push_back(entry_line(fmt::format("{:010}", 100 + k), "000000002", fmt::format("{:03}", k), "000123",
                               "0000000,001"));
  reply = reply_of(lines);
  run_job();
  const std::string ack = acknowledged();
  ASSERT_EQ(ack.size(), 50u * 17);
  EXPECT_EQ(ack.substr(49 * 17), "L050=0000000150|&");
  EXPECT_EQ(items().size(), 52u);
  EXPECT_EQ(stock("000123"), "0000002050@");  // 2 + 50 x 0.001
  EXPECT_NE(std::find(front.status_lines.begin(), front.status_lines.end(), cp1252("1 entradas além da 50ª não lidas")),
            front.status_lines.end());
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("1 entradas"), std::string::npos);
}

// The stock's sign: -3 + 5 is +2; the history quantity is positive.
TEST_F(EntriesJobTest, StockTakesItsSignAndHistoryTheQuantity) {
  struct Case {
    const char* before;
    const char* qty;
    const char* after;
    const char* his_qtd;
  };
  const Case cases[] = {
      {"0000003000P", "0000005,000", "0000002000@", "0000005000@"},
      {"0000003000P", "0000012.500", "0000009500@", "0000012500@"},
      {"0000000000@", "0000000 000", "0000000000@", "0000000000@"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    make_store_file(paths, pro::layout(), {product_record("000123", c.before)});
    make_store_file(paths, his::layout());
    reply = reply_of({entry_line("0000000001", "000000009", fmt::format("{:03}", ++n), "000123", c.qty)});
    run_job();
    EXPECT_EQ(stock("000123"), c.after);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(his::kHisQtd.in(std::string_view(history()[0])), c.his_qtd);
  }
}

// Refused entries: an item that exists with another product is a conflict; an unknown
// product is listed, not acknowledged, and booked once it exists.
TEST_F(EntriesJobTest, RefusedEntriesAreNamedAndNotAcknowledged) {
  make_store_file(paths, pro::layout(), {product_record("000123"), product_record("000124")});
  reply = reply_of({entry_line("0000000002", "012345678", "001", "000123", "0000001,000"),
                    entry_line("0000000003", "012345678", "001", "000124", "0000001,000"),
                    entry_line("0000000004", "012345678", "002", "000999", "0000001,000")});
  run_job();
  EXPECT_EQ(headers().size(), 1u);
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(stock("000124"), "0000000000@");
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(acknowledged(), "L001=0000000002|&");
  ASSERT_EQ(front.console_lines.size(), 2u);
  EXPECT_NE(front.console_lines[0].find("entrada 0000000003"), std::string::npos);
  EXPECT_NE(front.console_lines[0].find(cp1252("já existe com o produto 000123")), std::string::npos);
  EXPECT_NE(front.console_lines[1].find(cp1252("produto 000999 não cadastrado")), std::string::npos);
  const std::vector<std::string> refused = {cp1252("Entrada não lançada: 0000000003"),
                                            cp1252("Entrada não lançada: 0000000004")};
  for (const auto& line : refused)
    EXPECT_NE(std::find(front.status_lines.begin(), front.status_lines.end(), line), front.status_lines.end()) << line;

  // The unknown product arrives: the next run books it, and acknowledges the one booked before.
  make_store_file(paths, pro::layout(), {read_record(paths, pro::layout(), "000123"), product_record("000124"),
                                         product_record("000999")});
  reply = reply_of({entry_line("0000000002", "012345678", "001", "000123", "0000001,000"),
                    entry_line("0000000004", "012345678", "002", "000999", "0000001,000")});
  run_job();
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(stock("000999"), "0000001000@");
  EXPECT_EQ(history().size(), 2u);
  EXPECT_EQ(acknowledged(), "L001=0000000002|&L002=0000000004|&");
}

// A document number that does not begin with "0" is booked under its digits 2 to 9; an
// entry of another document with the same digits whose item number is taken by another
// product is refused.
TEST_F(EntriesJobTest, ADocumentNotBeginningWithZeroIsBookedUnderItsDigitsTwoToNine) {
  make_store_file(paths, pro::layout(), {product_record("000123"), product_record("000124")});
  reply = reply_of({entry_line("0000000001", "112345678", "001", "000123", "0000001,000"),
                    entry_line("0000000002", "212345678", "001", "000124", "0000001,000")});
  run_job();
  EXPECT_EQ(headers().size(), 1u);
  EXPECT_EQ(mvm::kMvmChave.in(std::string_view(headers().at(0))), "10312345678");
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(mvi::kMviChave.in(std::string_view(items()[0])), "10312345678001");
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(stock("000124"), "0000000000@");
  EXPECT_EQ(acknowledged(), "L001=0000000001|&");
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find(cp1252("entrada 0000000002 não lançada")), std::string::npos);
}

// The same entry id three times in one reply, with items 001, 002 and 003: booked once,
// the repeats named on the console and acknowledged with it.
TEST_F(EntriesJobTest, AnEntryRepeatedInOneReplyIsBookedOnce) {
  reply = reply_of({entry_line("0000000001", "012345678", "001", "000123", "0000001,000"),
                    entry_line("0000000001", "012345678", "002", "000123", "0000001,000"),
                    entry_line("0000000001", "012345678", "003", "000123", "0000001,000")});
  run_job();
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(acknowledged(), "L001=0000000001|&L002=0000000001|&L003=0000000001|&");
  ASSERT_EQ(front.console_lines.size(), 2u);
  EXPECT_NE(front.console_lines[0].find("entrada 0000000001 repetida na resposta"), std::string::npos);
}

// A field with a byte that no zoned number holds: the entry is listed as received, but
// neither booked nor acknowledged, with a console line naming the field. ("00AB002,5x0"
// would read as 12002.580.)
TEST_F(EntriesJobTest, AFieldWithAByteNoNumberHoldsIsNotBooked) {
  reply = reply_of({entry_line("0000000001", "012345678", "001", "000123", "00AB002,5x0"),
                    entry_line("0000000002", "0123X5678", "002", "000123", "0000001,000"),
                    entry_line("0000000003", "012345678", "003", "000123", "0000001,000")});
  run_job();
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(acknowledged(), "L003=0000000003|&");
  ASSERT_EQ(front.console_lines.size(), 2u);
  EXPECT_NE(front.console_lines[0].find("entrada 0000000001"), std::string::npos);
  EXPECT_NE(front.console_lines[0].find("quantidade \"00AB0025x0\""), std::string::npos) << front.console_lines[0];
  EXPECT_NE(front.console_lines[1].find("documento \"0123X5678\""), std::string::npos) << front.console_lines[1];
}

// Fifty entries read, all refused (an unknown product), a fifty-first behind them: a
// status line and a console line say that the entries behind them wait.
TEST_F(EntriesJobTest, AFullTableOfRefusedEntriesSaysTheOthersWait) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 51; ++k)
    lines.push_back(entry_line(fmt::format("{:010}", k), "000000002", fmt::format("{:03}", k), "000999", "0000001,000"));
  reply = reply_of(lines);
  run_job();
  EXPECT_EQ(acknowledged(), "");
  const std::string status = cp1252("As 50 entradas recebidas foram recusadas: as seguintes esperam no site");
  EXPECT_NE(std::find(front.status_lines.begin(), front.status_lines.end(), status), front.status_lines.end());
  EXPECT_EQ(std::count_if(front.console_lines.begin(), front.console_lines.end(),
                          [](const std::string& l) { return l.find("as entradas seguintes esperam no site") != std::string::npos; }),
            1);
  // One acknowledged among them, and nothing is said.
  make_store_file(paths, pro::layout(), {product_record("000123"), product_record("000999")});
  run_job();
  EXPECT_EQ(acknowledged().size(), 50u * 17);
  EXPECT_EQ(std::find(front.status_lines.begin(), front.status_lines.end(), status), front.status_lines.end());
}

// The same reply twice (the acknowledgement lost, or its post failed): the second run
// raises no stock and writes no history, and acknowledges both again.
TEST_F(EntriesJobTest, TheSameReplyAgainIsAcknowledgedWithoutBookingTwice) {
  reply = two_entries;
  exit_code = 0;
  run_job();
  const std::string after_first = read_record(paths, pro::layout(), "000123");
  run_job();
  EXPECT_EQ(read_record(paths, pro::layout(), "000123"), after_first);
  EXPECT_EQ(history().size(), 2u);
  EXPECT_EQ(items().size(), 2u);
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1], "L001=0000000001|&L002=0000000002|&");
}

// An existing header of the store system stays byte for byte; one held by another
// program counts as present, and the item is filed.
TEST_F(EntriesJobTest, AnExistingOrHeldHeaderIsLeftAsItIs) {
  std::string header = mvm::layout().initial;
  mvm::kMvmChave.put(header, "10312345678");
  mvm::kMvmData.put(header, "15012026");
  mvm::kMvmUsuario1.put(header, "JOAO");
  mvm::kMvmLinhas.put(header, "NOTA DO FORNECEDOR 4711");
  make_store_file(paths, mvm::layout(), {header});
  reply = two_entries;
  {
    records::IndexedFile holder(host(mvm::layout().path), mvm::layout().attributes);
    ASSERT_TRUE(holder.open(records::OpenMode::kUpdate).ok());
    std::string area = header;
    ASSERT_TRUE(holder.read(area).ok());
    run_job();
  }
  EXPECT_EQ(headers(), std::vector<std::string>{header});
  EXPECT_EQ(items().size(), 2u);
  EXPECT_EQ(acknowledged().size(), 34u);
}

// No record of the acting user: the history carries the first half of its key.
TEST_F(EntriesJobTest, WithoutAUserRecordHistoryCarriesTheActingUserKey) {
  make_store_file(paths, layouts::usuario::layout());
  reply = two_entries;
  run_job();
  ASSERT_EQ(history().size(), 2u);
  for (const auto& r : history()) EXPECT_EQ(his::kHisUsuario.in(r), "MONITOR   ");
}

// A raised stock that would not fit PRO-ESTOQUE: refused, the item erased again; the
// next run (the stock lowered meanwhile) books it once.
TEST_F(EntriesJobTest, AStockThatWouldNotFitLeavesNoItem) {
  make_store_file(paths, pro::layout(), {product_record("000123", "9999999000@")});
  reply = reply_of({entry_line("0000000001", "000000005", "001", "000123", "0000001,000")});
  run_job();
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(stock("000123"), "9999999000@");
  EXPECT_EQ(acknowledged(), "");
  ASSERT_EQ(front.console_lines.size(), 1u);

  make_store_file(paths, pro::layout(), {product_record("000123", "0000000000@")});
  run_job();
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(acknowledged(), "L001=0000000001|&");
}

// A product held by another program: the lock panel shows until it is let go, and the
// entry is booked once.
TEST_F(EntriesJobTest, AHeldProductIsWaitedForUnderTheLockPanel) {
  records::IndexedFile holder(host(pro::layout().path), pro::layout().attributes);
  ASSERT_TRUE(holder.open(records::OpenMode::kUpdate).ok());
  std::string area = product_record("000123");
  ASSERT_TRUE(holder.read(area).ok());
  int shown = 0;  // flush points met with the panel shown: the waits
  runtime.set_flush_point([&] {
    auto* w = dynamic_cast<JobFrame*>(runtime.window(kEntriesModule));
    if (w != nullptr && w->frm_bloq.visible() && ++shown == 3) holder.release();
  });
  reply = reply_of({entry_line("0000000001", "000000005", "001", "000123", "0000001,000")});
  run_job();
  holder.close();
  EXPECT_GE(shown, 3);
  EXPECT_EQ(stock("000123"), "0000001000@");
  EXPECT_EQ(history().size(), 1u);
  auto* w = dynamic_cast<JobFrame*>(runtime.window(kEntriesModule));
  EXPECT_FALSE(w->frm_bloq.visible());
  EXPECT_EQ(w->frm_bloq.left(), 204);
  EXPECT_EQ(w->frm_bloq.top(), 127);
}

// Edition A carries the window but does not run it: the tick switches the timer off and
// sets W-ACAO, and nothing is opened or asked.
TEST(EntriesJobEditionA, TheTickStopsAfterSettingTheAction) {
  qir::testing::TestProgram p(Edition::kValmera);
  register_entries_window(p.program);
  std::vector<std::string> commands;
  p.runtime.set_command_hook([&](std::string_view line) {
    commands.emplace_back(line);
    return 0;
  });
  ASSERT_TRUE(p.runtime.open_form(kEntriesModule));
  p.runtime.run_for(50);
  EXPECT_TRUE(p.runtime.is_open(kEntriesModule));
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(p.front.message_boxes.empty());  // no file was opened: none is missing
  auto* w = dynamic_cast<JobWindow*>(p.runtime.window(kEntriesModule));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->action(), "ABRAR          ");
  auto* timer = dynamic_cast<forms::Timer*>(w->control("Cm_Timer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->enabled());
}


// ---- The journal: an entry that a run left halfway is settled at the next start, before
// anything else: it stands by its item, and its stock moves by its quantity only where
// the product's stock note says the move is missing (or there, for one taken back),
// whatever the store system did to the stock since.
class EntryJournalTest : public EntriesJobTest {
 protected:
  // The item and history record of one booked entry (10.000 of product 000123 from a
  // stock of 0), as a run makes them.
  void SetUp() override {
    EntriesJobTest::SetUp();
    reply = reply_of({entry_line("0000000001", "012345678", "001", "000123", "0000010,000")});
    run_job();
    ASSERT_EQ(items().size(), 1u);
    ASSERT_EQ(history().size(), 1u);
    item_ = items()[0];
    history_ = history()[0];
    reply = reply_of({});
  }

  // The state a run leaves when it dies with the entry's booking written: its item or
  // not, its stock move (with its note) or not, its history record or not; then the
  // store system's stock `stock`.
  void left_halfway(bool item, bool moved, std::string_view stock, bool history_record) {
    make_store_file(paths, pro::layout(), {product_record("000123", stock)});
    make_store_file(paths, mvi::layout(), item ? std::vector{item_} : std::vector<std::string>{});
    make_store_file(paths, his::layout(), history_record ? std::vector{history_} : std::vector<std::string>{});
    RunJournal journal(kEntriesJournal, host(places::kEntriesJournal));
    std::string why;
    ASSERT_TRUE(journal.begin(&why)) << why;
    Booking b;
    b.return_body = std::string(kReturnBodyWidth, ' ');
    b.item_key = std::string(mvi::kMviChave.in(std::string_view(item_)));
    b.product = "000123";
    b.quantity = Decimal::of(10);
    b.history = history_;
    ASSERT_TRUE(journal.add_booking(b, &why));
    ASSERT_TRUE(journal.sync());
    if (moved) {
      records::IndexedFile f(host(pro::layout().path), pro::layout().attributes);
      ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
      std::string p = product_record("000123");
      ASSERT_EQ(f.read(p), records::kOk);
      ASSERT_EQ(rewrite_with_note(f, p, kEntriesJournal, journal.run(), journal.last_booking(), true), records::kOk);
      ASSERT_EQ(f.close(), records::kOk);
    }
  }

  std::string item_, history_;
};

TEST_F(EntryJournalTest, AnEntryLeftHalfwayStandsByItsItemAndMovesByItsQuantity) {
  struct Case {
    const char* what;
    bool item, moved;
    const char* stock;  // as the store system left it after the kill
    bool history;
    const char* stock_then;
    std::size_t history_then;
    Settled said;
  } cases[] = {
      {"item without its stock move: completed, the store system's +5 kept", true, false, "0000005000@", false,
       "0000015000@", 1, {1, 0, 1, 0, 1}},
      {"item and move, history lost: history written", true, true, "0000015000@", false, "0000015000@", 1,
       {1, 0, 0, 0, 1}},
      {"item, move and history: nothing to do", true, true, "0000010000@", true, "0000010000@", 1, {1, 0, 0, 0, 0}},
      {"no item, nothing moved: nothing to undo", false, false, "0000005000@", false, "0000005000@", 0,
       {0, 1, 0, 0, 0}},
      {"no item, move and history reached: taken back, the store system's +5 kept", false, true, "0000015000@", true,
       "0000005000@", 0, {0, 1, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    left_halfway(c.item, c.moved, c.stock, c.history);
    run_job();
    EXPECT_EQ(stock("000123"), c.stock_then);
    const auto hs = history();
    ASSERT_EQ(hs.size(), c.history_then);
    if (!hs.empty()) {
      EXPECT_EQ(hs[0], history_);
    }
    EXPECT_EQ(items().size(), c.item ? 1u : 0u);
    EXPECT_EQ(front.console_lines, std::vector<std::string>{settled_line(kEntriesModule, c.said)});
    // Settled once: the next run finds nothing to settle.
    run_job();
    EXPECT_TRUE(front.console_lines.empty());
    EXPECT_EQ(stock("000123"), c.stock_then);
  }
}

TEST_F(EntryJournalTest, ABookedEntryLeavesNoBookingAndAnUnreadableJournalStopsTheRun) {
  std::string why;
  RunJournal journal(kEntriesJournal, host(places::kEntriesJournal));
  ASSERT_TRUE(journal.load(&why)) << why;
  EXPECT_TRUE(journal.bookings().empty());

  testing::write_file(host(places::kEntriesJournal), "not a journal");
  commands.clear();
  reply = reply_of({entry_line("0000000002", "012345678", "002", "000123", "0000001,000")});
  run_job();
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(stock("000123"), "0000010000@");
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("ENTRADA.JNL"), std::string::npos);
  EXPECT_NE(front.console_lines[0].find(cp1252("nada buscado nem lançado")), std::string::npos);
  EXPECT_TRUE(commands.empty());
}

}  // namespace
}  // namespace qir::transfers
