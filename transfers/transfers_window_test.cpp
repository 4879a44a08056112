// The transfers job 05-TRANSFERENCIAS from start-up to its post-back, on real store
// files with the commands played: invoices and their numbers, items, stock, history,
// the return file, and the journal that keeps a transfer from being booked twice.
#include "transfers/transfers_window.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "common/places.h"
#include "common/text.h"
#include "transfers/stock_run.h"
#include "common/zoned.h"
#include "layouts/cliente.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "outside/libraries.h"
#include "platform/records/indexed_file.h"
#include "platform/records/record_locks.h"
#include "transfers/journal_review.h"
#include "transfers/run_journal.h"
#include "transfers/stock_note.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

using namespace layouts::notafis;
using namespace layouts::notaite;
using layouts::testing::all_records;
using layouts::testing::make_store_file;
using layouts::testing::read_record;
namespace par = layouts::paramet;
namespace pro = layouts::produto;
using testing::product;

// A transfer line of the reply, with its lead byte.
std::string line(std::string_view id, std::string_view product, std::string_view qty, std::string_view customer) {
  return "\n        " + std::string(id) + std::string(product) + std::string(qty) + std::string(customer);
}
std::string reply_of(const std::vector<std::string>& lines) {
  std::string r = "xx";
  for (const std::string& l : lines) r += l;
  return r + "\nFIM_FIM|";
}

// Replaces the stored bytes of the record `key` of the record file `file` with bytes that
// no record decodes from, as a damaged disk would leave them (the engine's own API: no
// program of the system writes such bytes).
void damage_record(const std::filesystem::path& file, std::string_view key) {
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  ASSERT_EQ(mdb_env_set_maxdbs(env, 8), 0);
  ASSERT_EQ(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR, 0644), 0);
  MDB_txn* txn = nullptr;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  MDB_dbi records;
  ASSERT_EQ(mdb_dbi_open(txn, "records", 0, &records), 0);
  MDB_val k{key.size(), const_cast<char*>(key.data())}, v{3, const_cast<char*>("\xFF\xFF\xFF")};
  ASSERT_EQ(mdb_put(txn, records, &k, &v, 0), 0);
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
}

class TransfersWindowTest : public testing::TransfersJobTest {
 protected:
  // A run killed at its post-back's start (in a child process).
  void run_killed_at_post() {
    kill_at_post = true;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      runtime.call_form(kTransfersModule);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    kill_at_post = false;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed at its post-back";
  }
};

TEST_F(TransfersWindowTest, CustomersAABAMakeThreeInvoicesAndTheReturnLinesTellTheSite) {
  reply = reply_of({line("0000001234", "000123", "0000012,500", "000456"),
                    line("0000001235", "000124", "0000001,000", "000456"),
                    line("0000001236", "000125", "0000001,000", "000789"),
                    line("0000001237", "000123", "0000002,000", "000456")});
  const TransfersWindow& w = run();
  EXPECT_EQ(w.summary().invoices, 3u);
  EXPECT_EQ(w.summary().booked, 4u);

  const auto h = headers();
  ASSERT_EQ(h.size(), 3u);
  // Ordered by key: 101 and 103 for 000456, 102 for 000789.
  EXPECT_EQ(kNfsChave.in(h[0]), "201000000101" "1  " "00C000456");
  EXPECT_EQ(kNfsChave.in(h[1]), "201000000102" "1  " "00C000789");
  EXPECT_EQ(kNfsChave.in(h[2]), "201000000103" "1  " "00C000456");
  EXPECT_EQ(kNfsData.in(h[0]), "20240315");
  EXPECT_EQ(kNfsData2.in(h[0]), "15032024");
  EXPECT_EQ(kNfsOperacao.in(h[0]).substr(0, 13), "TRANSFERENCIA");
  EXPECT_EQ(kNfsTotitens2.get(h[0]), *Decimal::parse("135.00"));  // 125.00 + 10.00
  const auto it = items();
  ASSERT_EQ(it.size(), 4u);
  EXPECT_EQ(kNfiChave.in(it[0]), "201000000101" "1  " "00C000456" "001");
  EXPECT_EQ(kNfiChave.in(it[1]), "201000000101" "1  " "00C000456" "002");
  EXPECT_EQ(kNfiChave.in(it[2]), "201000000102" "1  " "00C000789" "001");
  EXPECT_EQ(kNfiChave.in(it[3]), "201000000103" "1  " "00C000456" "001");
  // Stock lowered, history written, the counter rewritten alone.
  EXPECT_EQ(stock("000123"), "0000085500@");  // 100 - 12.5 - 2
  EXPECT_EQ(history().size(), 4u);
  std::string expected = parameter;
  par::kParNumnf.put(expected, "000000103");
  EXPECT_EQ(read_record(paths, par::layout(), "1"), expected);

  const std::vector<std::string>& s = front.status_lines;
  const auto has = [&](std::string_view text) {
    return std::find_if(s.begin(), s.end(), [&](const std::string& l) { return l.starts_with(text); }) != s.end();
  };
  EXPECT_TRUE(has(cp1252("Transferência: 0000001234/000123/0000012500/000456")));
  EXPECT_TRUE(has("Gerada NF (1) 000000101/1  -000456"));
  EXPECT_TRUE(has("Gerada NF (2) 000000101/1  -000456 Item 001 000123"));
  EXPECT_TRUE(s.back().starts_with("Fim do processo ..."));

  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000101|1  |002|&"
                        "L003=0000001236|000000102|1  |001|&"
                        "L004=0000001237|000000103|1  |001|&");
  // DEL, download, DEL, post.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_TRUE(commands[0].starts_with("CMD.EXE /C DEL"));
  EXPECT_TRUE(commands[2].starts_with("CMD.EXE /C DEL"));
  EXPECT_NE(batch_lines[1].find("WRT_TRANSF.php"), std::string::npos);
}

// The run issues its invoices once their bookings are committed, and before the site
// hears of them; an invoice that comes back unauthorised gets its failure notice.
TEST_F(TransfersWindowTest, TheRunIssuesItsInvoicesAndSendsANoticeForARefusedOne) {
  outside::register_libraries(program);
  use_test_authority({"000000102"});
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001235", "000124", "0000001,000", "000789")});
  run();
  const auto h = headers();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_NE(kNfsProtocolo.in(h[0]), std::string(17, ' '));     // 101: authorised
  EXPECT_EQ(kNfsChaveAcesso.in(h[0]).find_first_not_of("0123456789"), std::string_view::npos);
  EXPECT_EQ(kNfsProtocolo.in(h[1]), std::string(17, ' '));     // 102: refused
  const std::vector<std::string>& s = front.status_lines;
  const auto at = [&](std::string_view text) {
    return std::find_if(s.begin(), s.end(), [&](const std::string& l) { return l.starts_with(text); }) - s.begin();
  };
  EXPECT_LT(at("Transmitindo NF 000000101"), static_cast<long>(s.size()));
  EXPECT_LT(at("Transmitindo NF 000000102"), static_cast<long>(s.size()));
  EXPECT_TRUE(s.back().starts_with("Fim do processo ..."));
  // One e-mail, for 102 only.
  std::vector<std::string> mails;
  for (const auto& e : std::filesystem::directory_iterator(*paths.host(settings.mail_spool)))
    mails.push_back(platform::testing::read_file(e.path()));
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("ERRO NA VALIDACAO DA NF 000000102"), std::string::npos);
  // The return still reports both bookings.
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000102|1  |001|&");
}

// A run that ended during the issue, after 101 was authorised and before 102 went: the
// journal still lists both. The next run issues 102, does not send 101 again (its
// header holds a protocol) but prints its document, and the journal forgets both.
TEST_F(TransfersWindowTest, InvoicesThatARunLeftUnissuedAreIssuedByTheNext) {
  outside::register_libraries(program);
  use_test_authority({});
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001235", "000124", "0000001,000", "000789")});
  run();
  auto h = headers();
  ASSERT_EQ(h.size(), 2u);
  const std::string authorised = h[1];
  ASSERT_NE(kNfsProtocolo.in(authorised), std::string(17, ' '));
  // 102 as before its issue, and the journal as the run left it before the issue.
  kNfsProtocolo.put(h[1], "");
  kNfsChaveAcesso.put(h[1], "");
  {
    records::IndexedFile f(*paths.host("C:\\VornelInformatica\\QIR\\Arquivos\\NOTAFIS.VNL"),
                           layouts::notafis::layout().attributes);
    ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
    ASSERT_EQ(f.rewrite(h[1]), records::kOk);
    ASSERT_EQ(f.close(), records::kOk);
  }
  const auto journal = *paths.host(places::kTransferJournal);
  testing::write_file(journal, testing::read_file(journal) + journal_entry('I', "000000101000456" "1  ") +
                                   journal_entry('I', "000000102000789" "1  "));
  reply = reply_of({});
  front.status_lines.clear();
  run();
  h = headers();
  EXPECT_EQ(h[1], authorised);  // the same key and protocol as the first issue gave
  const std::vector<std::string>& s = front.status_lines;
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& l) { return l.starts_with("Transmitindo NF"); }), 2);
  EXPECT_NE(std::find(s.begin(), s.end(), "NF 000000101/1  -000456: autorizada antes"), s.end());
  std::size_t documents = 0;
  for (const auto& e : std::filesystem::directory_iterator(*paths.host(settings.danfe_spool)))
    documents += e.path().filename().string().starts_with("000000101-") ? 1 : 0;
  EXPECT_EQ(documents, 2u);  // 101's document printed again: the run may have ended before it
  RunJournal left(kTransfersJournal, journal);
  std::string why;
  ASSERT_TRUE(left.load(&why)) << why;
  EXPECT_TRUE(left.issue_owed().empty());  // nothing left to issue
  EXPECT_TRUE(left.notice_owed().empty());
  front.status_lines.clear();
  run();
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& l) { return l.starts_with("Transmitindo NF"); }), 0);
}

// Three invoices owed their issue by a cut run, and a reply of fifty lines for fifty
// destinations: the owed three are issued apart from this run's table, the fifty go
// into it, and all fifty-three come back authorised; nothing is left owing.
TEST_F(TransfersWindowTest, InvoicesOwedFromACutRunAreIssuedBesideAFullTable) {
  outside::register_libraries(program);
  use_test_authority({});
  reply = reply_of({line("0000000001", "000123", "0000001,000", "000901"), line("0000000002", "000124", "0000001,000", "000902"),
                    line("0000000003", "000125", "0000001,000", "000903")});
  run();
  // 101-103 as before their issue, and owing it in the journal.
  {
    records::IndexedFile f(*paths.host(layouts::notafis::layout().path), layouts::notafis::layout().attributes);
    ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
    for (std::string h : headers()) {
      kNfsProtocolo.put(h, "");
      kNfsChaveAcesso.put(h, "");
      ASSERT_EQ(f.rewrite(h), records::kOk);
    }
    ASSERT_EQ(f.close(), records::kOk);
  }
  const auto journal = *paths.host(places::kTransferJournal);
  for (const char* invoice : {"000000101000901" "1  ", "000000102000902" "1  ", "000000103000903" "1  "})
    testing::write_file(journal, testing::read_file(journal) + journal_entry('I', invoice));
  std::vector<std::string> lines;
  for (int k = 0; k < 50; ++k)
    lines.push_back(line(fmt::format("{:010}", 100 + k), k % 2 ? "000124" : "000123", "0000000,100", fmt::format("{:06}", 500 + k)));
  reply = reply_of(lines);
  front.status_lines.clear();
  run();
  const auto h = headers();
  ASSERT_EQ(h.size(), 53u);
  for (const std::string& header : h)
    EXPECT_NE(kNfsProtocolo.in(header), std::string(17, ' ')) << kNfsNumero.in(header) << " not issued";
  const std::vector<std::string>& s = front.status_lines;
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& l) { return l.starts_with("Transmitindo NF"); }), 53);
  RunJournal left(kTransfersJournal, journal);
  std::string why;
  ASSERT_TRUE(left.load(&why)) << why;
  EXPECT_TRUE(left.issue_owed().empty());
  EXPECT_TRUE(left.notice_owed().empty());
  EXPECT_EQ(returned().size(), 50 * 35u);
}

// A run killed during its post-back, after the issue had refused 102: the next run sends
// 102's notices (the journal says they are owed), and then owes nothing.
TEST_F(TransfersWindowTest, NoticesOwedWhenARunIsKilledDuringItsPostBackGoOutWithTheNext) {
  outside::register_libraries(program);
  use_test_authority({"000000102"});
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001235", "000124", "0000001,000", "000789")});
  auto mails = [&] {
    const auto folder = *paths.host(settings.mail_spool);
    return std::filesystem::exists(folder) ? qir::testing::file_names(folder) : std::vector<std::string>{};
  };
  ASSERT_NO_FATAL_FAILURE(run_killed_at_post());
  ASSERT_TRUE(mails().empty());
  run();
  const auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(testing::read_file(*paths.host(settings.mail_spool) / sent[0]).find("ERRO NA VALIDACAO DA NF 000000102"),
            std::string::npos);
  EXPECT_EQ(items().size(), 2u);  // booked once: the return lines went again
  run();
  EXPECT_EQ(mails().size(), 1u);  // and owed no more
}

// One digit of a cut run's booking altered in TRANSFER.JNL (its quantity -0.25 read as
// -8000.25), and nothing of it on file: the damaged booking is never applied. The files
// tell its fate (no stock note of its run, no item, no history record): the run settles
// by itself, says so in one line that names the journal and the entry, and books the
// site's lines as usual.
TEST_F(TransfersWindowTest, ADamagedJournalEntryIsNeverAppliedAndTheFilesSettleItsRun) {
  const auto file = *paths.host(places::kTransferJournal);
  std::filesystem::create_directories(file.parent_path());
  {
    RunJournal j(kTransfersJournal, file);
    std::string why;
    ASSERT_TRUE(j.begin(&why)) << why;
    Booking b;
    b.return_body = return_body("0000001234", "000000101", "1", "001");
    b.item_key = "201000000101" "1  " "00C000456" "001";
    b.product = "000123";
    b.quantity = *Decimal::parse("-0.25");
    b.history = layouts::histmov::layout().initial;
    ASSERT_TRUE(j.add_booking(b, &why));
    ASSERT_TRUE(j.sync());
  }
  std::string content = testing::read_file(file);
  const std::size_t digit = content.find("0000000250P");
  ASSERT_NE(digit, std::string::npos);
  content[digit + 3] = '8';  // -0.25 read as -8000.25
  testing::write_file(file, content);
  reply = reply_of({line("0000001235", "000124", "0000001,000", "000456")});
  run();
  EXPECT_EQ(stock("000123"), "0000100000@");  // neither -8000.25 nor -0.25
  EXPECT_EQ(stock("000124"), "0000099000@");
  EXPECT_EQ(items().size(), 1u);
  EXPECT_FALSE(commands.empty());
  ASSERT_FALSE(front.console_lines.empty());
  EXPECT_EQ(front.console_lines[0],
            cp1252("05-TRANSFERENCIAS: diário C:\\VornelInformatica\\Temp\\TRANSFER.JNL danificado (entrada 2 "
                   "(byte 53 do arquivo) danificada): os arquivos contam o destino de cada lançamento (0 lançamento(s) "
                   "que o diário perdeu achado(s) nos arquivos; 0 linha(s) lançada(s) e 0 nota(s) a emitir refeita(s) "
                   "dos arquivos): acertado pela rotina"));
  RunJournal again(kTransfersJournal, file);
  std::string why;
  EXPECT_TRUE(again.load(&why)) << why;  // written anew, whole
}

// A cut run whose R entry is damaged (a zero byte in it) and whose product's stock note
// names a run that the journal does not name, with another item: no file ties that
// note to the cut run, so no file tells whether its move is in the stock. Every run
// stops before it asks the site; the settle by hand refuses to go on without a word for
// the line, and settles with it (not booked: the stock is left as it is); the next run
// books the site's lines.
TEST_F(TransfersWindowTest, ANoteThatNoRunOfTheJournalNamesIsAPersonsWordPerLine) {
  const auto file = *paths.host(places::kTransferJournal);
  std::filesystem::create_directories(file.parent_path());
  Booking old;
  old.seq = 1;
  old.item_key = "201000000090" "1  " "00C000456" "001";
  old.quantity = *Decimal::parse("-3");
  {
    records::IndexedFile f(*paths.host(pro::layout().path), pro::layout().attributes);
    ASSERT_EQ(f.open(records::OpenMode::kUpdate), records::kOk);
    std::string p = product("000123");
    ASSERT_EQ(f.read(p), records::kOk);
    ASSERT_EQ(rewrite_with_note(f, p, kTransfersJournal, "00000000000000AA", old, true), records::kOk);
    ASSERT_EQ(f.close(), records::kOk);
  }
  {
    RunJournal j(kTransfersJournal, file);
    std::string why;
    ASSERT_TRUE(j.begin(&why)) << why;
    Booking b;
    b.return_body = return_body("0000001234", "000000101", "1", "001");
    b.item_key = "201000000101" "1  " "00C000456" "001";
    b.product = "000123";
    b.quantity = *Decimal::parse("-0.25");
    b.history = layouts::histmov::layout().initial;
    ASSERT_TRUE(j.add_booking(b, &why));
    ASSERT_TRUE(j.sync());
  }
  std::string content = testing::read_file(file);
  content[content.find("\nR") + 5] = '\0';  // the run's entry
  testing::write_file(file, content);
  reply = reply_of({line("0000001234", "000123", "0000000,250", "000456")});
  run();
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(front.console_lines.size(), 2u);
  EXPECT_NE(front.console_lines[0].find(cp1252("a nota do estoque do produto 000123 é de uma rodada que o diário não "
                                               "nomeia (00000000000000AA)")),
            std::string::npos)
      << front.console_lines[0];
  EXPECT_NE(front.console_lines[1].find(cp1252("rodada interrompida que os arquivos não decidem")), std::string::npos);
  EXPECT_TRUE(front.console_lines[1].ends_with(std::string("(") + std::string(kWayOut) + ")"));

  std::vector<std::string> review;
  std::string done, why;
  EXPECT_FALSE(settle_journal_by_hand(kTransfersJournal, file, 0, paths, {}, &review, &done, &why));
  EXPECT_NE(why.find("line 2: no file tells it"), std::string::npos) << why;
  EXPECT_EQ(testing::read_file(file), content);
  ASSERT_TRUE(settle_journal_by_hand(kTransfersJournal, file, 0, paths, {{2, false}}, &review, &done, &why)) << why;
  EXPECT_NE(done.find("0 booking(s) kept, 1 taken back (1 by a person's word), 0 stock(s) moved"), std::string::npos)
      << done;
  EXPECT_EQ(stock("000123"), "0000100000@");

  commands.clear();
  front.console_lines.clear();
  run();
  EXPECT_FALSE(commands.empty());
  EXPECT_EQ(stock("000123"), "0000099750@");
  EXPECT_EQ(items().size(), 1u);
}

// A journal whose last append a power cut tore (its bytes came back as zeros): the torn
// tail is dropped with one console line and the run books as usual.
TEST_F(TransfersWindowTest, ATornJournalTailIsDroppedWithOneLineAndTheRunGoesOn) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456")});
  run();
  const auto file = *paths.host(places::kTransferJournal);
  testing::write_file(file, testing::read_file(file) + std::string(300, '\0'));
  reply = reply_of({line("0000001235", "000124", "0000001,000", "000456")});
  front.console_lines.clear();
  run();
  EXPECT_EQ(items().size(), 2u);
  std::vector<std::string> said;
  for (const std::string& l : front.console_lines)
    if (l.find("TRANSFER.JNL") != std::string::npos) said.push_back(l);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("300 byte(s) de uma entrada cortada no fim desprezados"), std::string::npos) << said[0];
}

// A run killed at its post-back leaves its 20 lines booked, the stock notes of their
// moves on file and its journal whole, its run ended. Damaged there (a zero at byte 60,
// in its first header; or zeros from byte 60 to the end of that sector, its header and
// its first booking), the journal is not a torn tail; but the damage lies in a run that
// ended, whose booked lines are all whole: the run settles by itself, in one line that
// names the file, and the site's resend gets the booked lines' return lines, nothing
// booked twice.
TEST_F(TransfersWindowTest, DamageInARunThatEndedIsSettledByTheFilesAndNothingIsBookedTwice) {
  std::vector<std::string> lines;
  for (int k = 0; k < 20; ++k) lines.push_back(line(fmt::format("{:010}", 1234 + k), "000123", "0000000,100", "000456"));
  reply = reply_of(lines);
  ASSERT_NO_FATAL_FAILURE(run_killed_at_post());
  ASSERT_EQ(items().size(), 20u);
  const std::string stock_then = stock("000123");
  ASSERT_EQ(stock_then, "0000098000@");
  const auto file = *paths.host(places::kTransferJournal);
  const std::string whole = testing::read_file(file);
  ASSERT_GT(whole.size(), 1024u);
  for (const std::size_t zeros_to : {61u, 512u}) {
    SCOPED_TRACE(zeros_to);
    std::string damaged = whole;
    std::fill(damaged.begin() + 60, damaged.begin() + static_cast<std::ptrdiff_t>(zeros_to), '\0');
    testing::write_file(file, damaged);
    commands.clear();
    front.console_lines.clear();
    run();
    EXPECT_EQ(items().size(), 20u);
    EXPECT_EQ(stock("000123"), stock_then);
    EXPECT_FALSE(commands.empty());  // the site is asked
    EXPECT_EQ(returned().size(), 20 * 35u);
    ASSERT_FALSE(front.console_lines.empty());
    EXPECT_NE(front.console_lines[0].find(cp1252("05-TRANSFERENCIAS: diário C:\\VornelInformatica\\Temp\\TRANSFER.JNL "
                                                 "danificado (")),
              std::string::npos)
        << front.console_lines[0];
    EXPECT_NE(front.console_lines[0].find(cp1252("os arquivos contam o destino de cada lançamento")), std::string::npos)
        << front.console_lines[0];
  }
  testing::write_file(file, whole);
  run();
  EXPECT_EQ(items().size(), 20u);
  EXPECT_EQ(stock("000123"), stock_then);
  EXPECT_EQ(returned().size(), 20 * 35u);
}

// A journal of absurd size (a sparse tail of 12 GiB after its entries) is not read: the
// run stops with one line naming the file, never with a signal.
TEST_F(TransfersWindowTest, AJournalPastItsBoundStopsTheRunWithALine) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456")});
  run();
  const auto file = *paths.host(places::kTransferJournal);
  std::filesystem::resize_file(file, std::uintmax_t{12} << 30);
  commands.clear();
  front.console_lines.clear();
  reply = reply_of({line("0000001235", "000123", "0000001,000", "000456")});
  run();
  EXPECT_EQ(items().size(), 1u);
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find(cp1252("TRANSFER.JNL danificado (maior que 16 MiB)")), std::string::npos)
      << front.console_lines[0];
}

// A reply without its end tag is read up to the end of the file: an empty reply books
// nothing and its empty return file is posted; whole lines without the tag are booked
// and their return lines posted; an error page sent with HTTP 200, or 1 KB of random
// bytes, makes records that no digit check lets through: no invoice, no number taken,
// each record's return line posted without a number. A reply that held anything says
// among the diagnostics (not on the console) that its tag was missing.
TEST_F(TransfersWindowTest, AReplyWithoutItsEndTagBooksItsWholeLinesAndPostsTheirReturn) {
  std::string junk(1024, ' ');
  unsigned seed = 11;
  for (char& c : junk) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string error_page =
      "<html><head><title>Erro</title></head><body>Tente mais tarde</body></html>\n";
  struct Case {
    const char* what;
    std::string reply;
    std::size_t items;         // items booked
    std::string number;        // PAR-NUMNF afterwards
    std::size_t return_lines;  // lines of the posted RETORNO.TXT
    bool said;                 // the missing tag said among the diagnostics (standard error)
  } cases[] = {
      {"an empty reply", "", 0, "000000100", 0, false},
      {"an error page", error_page, 0, "000000100", error_page.size() / 42, true},
      {"1 KB of random bytes", junk, 0, "000000100", junk.size() / 42, true},
      {"two whole lines, no end tag",
       "xx" + line("0000001234", "000123", "0000001,000", "000456") + line("0000001235", "000124", "0000002,000", "000456"),
       2, "000000101", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reply = c.reply;
    commands.clear();
    posted.clear();
    front.console_lines.clear();
    front.diagnostic_lines.clear();
    run();
    EXPECT_EQ(items().size(), c.items);
    EXPECT_EQ(headers().size(), c.items == 0 ? 0u : 1u);
    EXPECT_EQ(par::kParNumnf.in(read_record(paths, par::layout(), "1")), c.number);
    EXPECT_EQ(commands.size(), 4u);  // DEL, download, DEL, post
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].size(), c.return_lines * 35);
    for (std::size_t k = 0; c.items == 0 && k < c.return_lines; ++k)
      EXPECT_EQ(posted[0].substr(k * 35 + 16, 19), "000000000|   |000|&") << k;
    const bool said = std::any_of(front.diagnostic_lines.begin(), front.diagnostic_lines.end(), [](const std::string& l) {
      return l.find("05-TRANSFERENCIAS: resposta do site sem FIM_FIM|") != std::string::npos;
    });
    EXPECT_EQ(said, c.said);
    for (const std::string& l : front.console_lines) EXPECT_EQ(l.find("FIM_FIM|"), std::string::npos) << l;
  }
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000101|1  |002|&");
}

// A line whose id, product, quantity or customer holds a byte that no zoned number holds
// is not booked: its return line carries zeros, a console line names the field.
// ("00AB002,5x0" would be booked as 12002.580.)
TEST_F(TransfersWindowTest, AFieldWithAByteNoNumberHoldsIsNotBooked) {
  reply = reply_of({line("0000001234", "000123", "00AB002,5x0", "000456"), line("0000001235", "000124", "0000001,000", "000456"),
                    line("0000001236", "000125", "0000001,000", "/html>")});
  run();
  EXPECT_EQ(stock("000123"), "0000100000@");
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(returned(), "L001=0000001234|000000000|   |000|&"
                        "L002=0000001235|000000101|1  |001|&"
                        "L003=0000001236|000000000|   |000|&");
  std::vector<std::string> said;
  for (const std::string& l : front.console_lines)
    if (l.find(cp1252("não é dígito")) != std::string::npos) said.push_back(l);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("quantidade \"00AB0025x0\""), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("cliente \"/html>\""), std::string::npos) << said[1];
}

// The destination customer compared as a number: "000731", " 00731" and "000731" are
// one customer, and make one invoice.
TEST_F(TransfersWindowTest, DestinationsAreComparedAsNumbers) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000731"), line("0000001235", "000124", "0000001,000", " 00731"),
                    line("0000001236", "000125", "0000001,000", "000731")});
  TransfersWindow& w = run();
  EXPECT_EQ(w.summary().invoices, 1u);
  EXPECT_EQ(headers().size(), 1u);
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000101|1  |002|&"
                        "L003=0000001236|000000101|1  |003|&");
}

// A product file one of whose records cannot be read (its stored bytes damaged) is
// damaged: it does not open (its check at a program's first open reads every record),
// and the run stops at its start with the damaged file's message box, before any
// request. Nothing is booked or written to it: the site sends the lines again, once the
// file is put back.
TEST_F(TransfersWindowTest, AProductFileWithARecordThatCannotBeReadStopsTheRunBeforeAnyRequest) {
  damage_record(host(pro::layout().path), "000124");
  const std::string damaged = platform::testing::read_file(host(pro::layout().path));
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"), line("0000001235", "000124", "0000001,000", "000456")});
  run();
  EXPECT_EQ(front.message_boxes, std::vector<std::string>{"Arquivo PRODUTO Danificado !!! Erro.: 30"});
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(returned(), "");
  EXPECT_TRUE(platform::testing::read_file(host(pro::layout().path)) == damaged) << "the damaged file was written";
}

// Lines past the 50th: counted in a status line and a console line, in the console's
// one encoding (not "transferÃªncia").
TEST_F(TransfersWindowTest, LinesPastTheFiftiethAreCountedInOneEncoding) {
  std::vector<std::string> lines;
  for (int k = 0; k < 52; ++k) lines.push_back(line(fmt::format("{:010}", 100 + k), "000123", "0000000,100", "000456"));
  reply = reply_of(lines);
  run();
  EXPECT_EQ(items().size(), 50u);
  const std::string said = cp1252("05-TRANSFERENCIAS: 2 linhas de transferência além da 50ª não lidas (o site as envia de novo)");
  EXPECT_NE(std::find(front.console_lines.begin(), front.console_lines.end(), said), front.console_lines.end());
}

TEST_F(TransfersWindowTest, AnUnbookedLineGoesBackWithZerosAtItsPlace) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001235", "000999", "0000001,000", "000456"),  // no such product
                    line("0000001236", "000124", "0000001,000", "000456")});
  run();
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000000|   |000|&"
                        "L003=0000001236|000000101|1  |002|&");
  EXPECT_EQ(returned().size(), 105u);
}

// The item's write refused (a stray item of that key is on file): the line is not
// booked, its product's stock and the history stay as they were, and its return line
// carries zeros.
TEST_F(TransfersWindowTest, ARefusedItemWriteLeavesStockAndHistoryAlone) {
  std::string stray = layouts::notaite::layout().initial;
  kNfiChave.put(stray, "201000000101" "1  " "00C000456" "001");
  make_store_file(paths, layouts::notaite::layout(), {stray});
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456")});
  run();
  EXPECT_EQ(returned(), "L001=0000001234|000000000|   |000|&");
  EXPECT_EQ(stock("000123"), "0000100000@");
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(items(), std::vector<std::string>{stray});
  EXPECT_FALSE(front.console_lines.empty());
}

TEST_F(TransfersWindowTest, AFailedPostBackSendsTheSameLinesAgainAndBooksNothingTwice) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001235", "000124", "0000001,000", "000456")});
  exit_code = 1;  // every command of the first run fails: the download too
  run();
  EXPECT_TRUE(items().empty());  // a failed download books nothing
  EXPECT_EQ(returned(), "");

  // The download works, the post-back fails.
  post_exit_code = 1;
  exit_code = 0;
  run();
  ASSERT_EQ(items().size(), 2u);
  const std::string first = returned();
  EXPECT_EQ(first.size(), 70u);

  // The site sends both again: nothing is booked, the same return lines go.
  post_exit_code = 0;
  TransfersWindow& w = run();
  EXPECT_EQ(w.summary().booked, 0u);
  EXPECT_EQ(w.summary().resent, 2u);
  EXPECT_EQ(items().size(), 2u);
  EXPECT_EQ(history().size(), 2u);
  EXPECT_EQ(stock("000123"), "0000099000@");
  EXPECT_EQ(returned(), first);
  EXPECT_TRUE(w.summary().posted);

  // Once the site has taken them, a line with the same id would be a new transfer.
  run();
  EXPECT_EQ(items().size(), 4u);
}

TEST_F(TransfersWindowTest, TheSameTransferTwiceInOneReplyIsBookedOnce) {
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456"),
                    line("0000001234", "000123", "0000001,000", "000456")});
  run();
  EXPECT_EQ(items().size(), 1u);
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001234|000000101|1  |001|&");
}

TEST_F(TransfersWindowTest, NumbersTakenByCountingHeadersAreSkipped) {
  // 101 is taken by a counting header of another customer, 102 by one of type 803 only
  // (which does not count), so the invoice gets 102.
  std::string other = transfer_header("000000101", "1", "000999", "15032024", "1000");
  std::string cancelled = transfer_header("000000102", "1", "000999", "15032024", "1000");
  kNfsTipo.put(cancelled, "803");
  make_store_file(paths, layouts::notafis::layout(), {other, cancelled});
  reply = reply_of({line("0000001234", "000123", "0000001,000", "000456")});
  run();
  EXPECT_NE(returned().find("|000000102|1  |001|"), std::string::npos);
  std::string expected = parameter;
  par::kParNumnf.put(expected, "000000102");
  EXPECT_EQ(read_record(paths, par::layout(), "1"), expected);
}

TEST(TransferNumbers, TheCounterWrapsToOne) {
  EXPECT_EQ(next_number("000000100"), "000000101");
  EXPECT_EQ(next_number("999999999"), "000000001");
  EXPECT_EQ(next_number("00000010 "), "000000101");  // a blank reads as 0
}

TEST_F(TransfersWindowTest, StartChecksGiveTheJobUpBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;
    int style;
  } cases[] = {
      {"PRODUTO missing", [&] { std::filesystem::remove(host(pro::layout().path)); },
       "Arquivo PRODUTO Inexistente !!!", forms::MessageStyle::kStop},
      {"no sender address",
       [&] {
         std::string p = parameter;
         par::kParEmailrem.put(p, "");
         make_store_file(paths, par::layout(), {p});
       },
       "Preencha o email Remetente nos parâmetros do QIR !!!", forms::MessageStyle::kExclamation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    front.message_boxes.clear();
    front.message_box_styles.clear();
    commands.clear();
    c.arrange();
    run();
    EXPECT_EQ(front.message_boxes, std::vector<std::string>{cp1252(c.message)});
    EXPECT_EQ(front.message_box_styles, std::vector<int>{c.style});
    EXPECT_TRUE(commands.empty());
  }
}

TEST_F(TransfersWindowTest, ACompanyCodeThatCouldChangeTheRequestGivesTheRunUp) {
  par::kParCodiemp.put(parameter, "0&6");
  make_store_file(paths, par::layout(), {parameter});
  run();
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(front.console_lines.empty());
}

}  // namespace
}  // namespace qir::transfers
