// What the next sales export does with a pass that a cut left in the marks journal:
// the records of a file that was published get their marks, whether the file is still
// in the outbox or was sent and deleted, each only while it holds what the pass
// exported (in a journal of the build before the image checks, also after the store
// system changed them); the records of a file that was not published go out again,
// once.
#include "sales/sent_marks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/marks_journal.h"
#include "common/text.h"
#include "platform/journal_file.h"
#include "platform/records/test_support.h"
#include "sales/record_mark.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

namespace fs = std::filesystem;
using layouts::autocom::kAucExportado;
using layouts::autocom::kAucPag91;
using testing::Sale;

// What the cut pass left: its file (as published, or with other bytes under its name, or
// only its draft, or nothing), whether its publish reached the journal, and what the
// next run must do with its sale. A file that the upload job sent after the cut had its
// publish recorded by the upload, behind the journal's torn tail.
struct CutCase {
  const char* name;
  enum class File { kPublished, kSentAndGone, kSentByTheUpload, kAnothersFile, kDraftLeft, kNone } file;
  bool publish_on_file;
  bool marked;  // the cut pass's sale is marked and not sent again; else it goes out again, once
};

const CutCase kCases[] = {
    {"published, still in the outbox", CutCase::File::kPublished, true, true},
    {"published, sent and gone", CutCase::File::kSentAndGone, true, true},
    {"published, the publish not on file", CutCase::File::kPublished, false, true},
    {"published, the publish torn, sent by the upload job", CutCase::File::kSentByTheUpload, false, true},
    {"a file of that name with other bytes", CutCase::File::kAnothersFile, false, false},
    {"only its draft", CutCase::File::kDraftLeft, false, false},
    {"nothing", CutCase::File::kNone, false, false},
};

class CutPassTest : public testing::SalesTest {
 protected:
  CutPassTest() { clock.set(2024, 3, 1, 8, 30, 0); }

  fs::path outbox() const { return *paths.host(places::kOutboxFolder); }
  // The intent of a cut pass's unit of one file, 2024030108000000.txt holding `file`,
  // that marks the sale `key` as exported.
  static MarksIntent one_file_intent(const std::string& file, MarksKey key) {
    MarksIntent intent;
    intent.files = {{"2024030108000000.hld", "2024030108000000.txt", file.size(), crc32(file)}};
    intent.store = "AUTOCOM";
    intent.position = kAucExportado.pos;
    intent.mark = layouts::autocom::kExported;
    intent.keys = {std::move(key)};
    return intent;
  }
  char mark_of(std::string_view number) { return kAucExportado.in(std::string_view(sale(number)))[0]; }
  int sent(std::string_view number) {
    int n = 0;
    for (const std::string& file : outbox_contents())
      for (std::size_t at = file.find(fmt::format("AUTOCOM|265|{}|", number)); at != std::string::npos;
           at = file.find(fmt::format("AUTOCOM|265|{}|", number), at + 1))
        ++n;
    return n;
  }
};

// A record whose identity the store system changes while a pass runs (a new time and
// amount), after the pass exported it and before its file is published: edition A's
// sales pass marks it all the same, keeping the store system's bytes, and the sale goes
// once; a pass that leaves such a record (edition B's movements) leaves it unmarked,
// and its new image goes with the next pass. A change that leaves the identity as it
// was (a payment slot) is marked either way.
struct WhileRunning {
  const char* name;
  ChangedSinceRead pass;
  bool new_identity;
  bool marked;  // else it goes again with the next pass
};

const WhileRunning kWhileRunning[] = {
    {"sales pass: new time and amount", ChangedSinceRead::kMarked, true, true},
    {"sales pass: a payment slot", ChangedSinceRead::kMarked, false, true},
    {"a pass that leaves it: new time and amount", ChangedSinceRead::kLeft, true, false},
    {"a pass that leaves it: a payment slot", ChangedSinceRead::kLeft, false, true},
};

TEST_F(CutPassTest, ARecordChangedWhileThePassRunsIsMarkedOrLeftAsThePassSays) {
  for (const WhileRunning& c : kWhileRunning) {
    SCOPED_TRACE(c.name);
    Sale sale_of_pass;
    make_store({}, {}, {sale_of_pass});
    empty_outbox();
    const std::string exported = sale(sale_of_pass.number);
    Sale now = sale_of_pass;
    if (c.new_identity) {
      now.time = "1600";
      now.total = "99.00";
    } else {
      now.payments = {{"91", "12.34"}};
    }
    {
      MarksJournal journal(paths);
      ASSERT_TRUE(open_marks_journal(program, journal));
      records::IndexedFile marking(store("AUTOCOM"), layouts::autocom::layout().attributes);
      ASSERT_TRUE(marking.open(records::OpenMode::kUpdate).ok());
      OutboxWriter& outbox = program.outbox();
      std::string why;
      outbox.take_date_from_clock();
      ASSERT_TRUE(outbox.open(&why)) << why;
      SentMarks marks(program, journal, marking, "AUTOCOM", kAucExportado, layouts::autocom::kExported, c.pass);
      outbox.record().set("AUTOCOM|265|00000101|&");
      ASSERT_TRUE(outbox.write_line(&why)) << why;
      marks.add(sale_of_pass.number, image_check(exported, "AUTOCOM"));
      records::testing::Child store_system(
          std::vector<std::string>{records::testing::vnl_path(), "put", store("AUTOCOM"), "--rewrite"});
      for (const char ch : now.record() + "\n") store_system.tell(ch);
      store_system.close_input();
      ASSERT_EQ(store_system.wait(), 0);
      ASSERT_TRUE(outbox.close(&why)) << why;
      EXPECT_TRUE(marks.mark_published().empty());
      EXPECT_TRUE(marks.finish().ok());
      EXPECT_EQ(marks.marked(), c.marked ? 1u : 0u);
      ASSERT_TRUE(marking.close().ok());
    }
    Sale stored = now;
    if (c.marked) stored.mark = layouts::autocom::kExported;
    EXPECT_EQ(sale(sale_of_pass.number), stored.record()) << "the mark, or a byte of the store system's, is wrong";
    EXPECT_EQ(sent(sale_of_pass.number), 1);

    empty_outbox();
    run_window("VENDAS");
    EXPECT_EQ(sent(sale_of_pass.number), c.marked ? 0 : 1);
    EXPECT_EQ(mark_of(sale_of_pass.number), layouts::autocom::kExported);
  }
}

class CutPass : public CutPassTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutPass, IsCompletedOrWithdrawnAsItsFileWasPublishedOrNot) {
  const CutCase& c = GetParam();
  Sale cut, later;
  cut.number = "00000101";
  later.number = "00000102";
  make_store({}, {}, {cut, later});
  const std::string file = "L001=AUTOCOM|265|00000101|AB|2024-02-29|14:35|&";
  const MarksIntent intent = one_file_intent(file, {cut.number, 0, 0, std::nullopt});
  const MarksFile& made = intent.files[0];
  std::string journal = intent_entry(intent) + (c.publish_on_file ? publish_entry(made.name) : "");
  journal += std::string(37, '\0');  // the tail of a write that the cut stopped
  qir::testing::write_file(host(places::kMarksJournal), journal);
  fs::create_directories(outbox());
  switch (c.file) {
    case CutCase::File::kPublished: qir::testing::write_file(outbox() / made.name, file); break;
    case CutCase::File::kAnothersFile: qir::testing::write_file(outbox() / made.name, "L001=OUTRO|&"); break;
    case CutCase::File::kDraftLeft: qir::testing::write_file(outbox() / made.draft, file); break;
    case CutCase::File::kSentByTheUpload: {
      // The upload job records the publish before it posts the file, then deletes it.
      qir::testing::write_file(outbox() / made.name, file);
      std::string why;
      ASSERT_EQ(before_upload(paths, made.name, &why), UploadClearance::kSend) << why;
      fs::remove(outbox() / made.name);
      break;
    }
    case CutCase::File::kSentAndGone:
    case CutCase::File::kNone: break;
  }
  // The store system changes the sale between the cut and the next run.
  records::testing::Child store_system(std::vector<std::string>{
      records::testing::vnl_path(), "bump", store("AUTOCOM"), cut.number, "--at",
      fmt::format("{}:{}", kAucPag91.pos, kAucPag91.len), "--signed", "--times", "1"});
  ASSERT_EQ(store_system.wait(), 0);
  const std::string changed(kAucPag91.in(std::string_view(sale(cut.number))));

  run_window("VENDAS");
  // The torn tail is said, unless the upload job cut it away as it recorded the publish.
  const bool torn_said = c.file != CutCase::File::kSentByTheUpload;
  ASSERT_GE(front.console_lines.size(), torn_said ? 2u : 1u);
  if (torn_said) {
    EXPECT_EQ(front.console_lines[0], cp1252("02-VENDAS: diário C:\\VornelInformatica\\Temp\\MARCAS.JNL: último "
                                             "registro cortado por uma interrupção, desconsiderado"));
  }
  const std::string said =
      c.marked ? "02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 registro(s) de AUTOCOM "
                 "marcado(s) como enviado(s)"
               : "02-VENDAS: arquivo 2024030108000000.txt não publicado antes da interrupção: seus 1 registro(s) de "
                 "AUTOCOM vão de novo";
  EXPECT_EQ(front.console_lines[torn_said ? 1 : 0], cp1252(said));
  EXPECT_EQ(mark_of(cut.number), layouts::autocom::kExported);
  EXPECT_EQ(mark_of(later.number), layouts::autocom::kExported);
  EXPECT_EQ(kAucPag91.in(std::string_view(sale(cut.number))), changed) << "the store system's change was undone";
  // What the site gets, with what the cut pass published: each sale once.
  EXPECT_EQ(sent(cut.number), c.file == CutCase::File::kPublished ? 1 : c.marked ? 0 : 1);
  EXPECT_EQ(sent(later.number), 1);
  EXPECT_FALSE(fs::exists(outbox() / made.draft)) << "the cut pass's draft was left";
  EXPECT_EQ(qir::testing::read_file(host(places::kMarksJournal)), "") << "the journal was not emptied";
}

INSTANTIATE_TEST_SUITE_P(Sales, CutPass, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// What the store system did with the cut pass's sale between the cut and the next run.
struct SinceTheCut {
  const char* name;
  enum class Did { kNothing, kMarkKept, kPaymentChanged, kKeyUsedAgain } did;
  std::vector<const char*> said;  // the settle's console lines
  int sent;                        // the sale's AUTOCOM lines in the outbox after the run
};

const SinceTheCut kSinceTheCut[] = {
    {"nothing", SinceTheCut::Did::kNothing,
     {"02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 registro(s) de AUTOCOM marcado(s) "
      "como enviado(s)"},
     1},
    {"its mark set before the cut", SinceTheCut::Did::kMarkKept,
     {"02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 registro(s) de AUTOCOM marcado(s) "
      "como enviado(s)"},
     1},
    {"a payment of it changed", SinceTheCut::Did::kPaymentChanged,
     {"02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 registro(s) de AUTOCOM marcado(s) "
      "como enviado(s)"},
     1},
    {"its key used again by a new sale", SinceTheCut::Did::kKeyUsedAgain,
     {"02-VENDAS: registro 00000101 de AUTOCOM alterado desde a exportação interrompida: não marcado, vai de novo",
      "02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 0 registro(s) de AUTOCOM marcado(s) "
      "como enviado(s)"},
     2},
};

class ChangedSinceTheCut : public CutPassTest, public ::testing::WithParamInterface<SinceTheCut> {};

// The completion of a cut pass marks a sale only while it is the sale that the pass
// exported (the check of its identity in the intent: its date, time and amount): a new
// sale that the store system wrote under the same number is left for the pass, which
// exports it; a sale whose other fields the store system changed is marked, and goes once.
TEST_P(ChangedSinceTheCut, IsLeftForThePass) {
  const SinceTheCut& c = GetParam();
  Sale cut;
  make_store({}, {}, {cut});
  const std::string file = "L001=AUTOCOM|265|00000101|AB|2024-02-29|14:35|&";
  const MarksIntent intent = one_file_intent(
      file, {cut.number, 0, 0, image_check(cut.record(), "AUTOCOM")});
  qir::testing::write_file(host(places::kMarksJournal), intent_entry(intent) + publish_entry(intent.files[0].name));
  fs::create_directories(outbox());
  qir::testing::write_file(outbox() / intent.files[0].name, file);
  Sale now = cut;
  if (c.did == SinceTheCut::Did::kMarkKept) now.mark = layouts::autocom::kExported;
  if (c.did == SinceTheCut::Did::kPaymentChanged) now.payments = {{"91", "12.34"}};
  if (c.did == SinceTheCut::Did::kKeyUsedAgain) {
    now.time = "1600";
    now.total = "99.00";
  }
  if (c.did != SinceTheCut::Did::kNothing) {
    records::testing::Child store_system(
        std::vector<std::string>{records::testing::vnl_path(), "put", store("AUTOCOM"), "--rewrite"});
    for (const char ch : now.record() + "\n") store_system.tell(ch);
    store_system.close_input();
    ASSERT_EQ(store_system.wait(), 0);
  }

  run_window("VENDAS");
  std::vector<std::string> said;
  for (const char* line : c.said) said.push_back(cp1252(line));
  EXPECT_EQ(front.console_lines, said);
  EXPECT_EQ(sent(cut.number), c.sent);
  if (c.did == SinceTheCut::Did::kKeyUsedAgain) {
    EXPECT_EQ(outbox_contents().back().substr(0, 55), "L001=AUTOCOM|265|00000101|AB|2024-02-29|16:00|00000990@");
  }
  Sale marked = now;
  marked.mark = layouts::autocom::kExported;
  EXPECT_EQ(sale(cut.number), marked.record());
  EXPECT_EQ(qir::testing::read_file(host(places::kMarksJournal)), "");
}

INSTANTIATE_TEST_SUITE_P(Sales, ChangedSinceTheCut, ::testing::ValuesIn(kSinceTheCut), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// A unit of two files that a cut pass left: sale 101 in the first file only, sale 102
// from the first into the second, sale 103 in the second only.
struct UnitCut {
  const char* name;
  enum class First { kShown, kSentAndGone, kHeld } first;
  enum class Second { kHeld, kNameTaken, kDamaged } second;
  const char* said;  // the settle's console line
};

const UnitCut kUnitCuts[] = {
    {"the first shown the second held", UnitCut::First::kShown, UnitCut::Second::kHeld,
     "02-VENDAS: arquivos 2024030108000000.txt, 2024030108000001.txt publicados antes da interrupção, 1 deles "
     "completado(s) agora: 3 registro(s) de AUTOCOM marcado(s) como enviado(s)"},
    {"the first sent and gone the second held", UnitCut::First::kSentAndGone, UnitCut::Second::kHeld,
     "02-VENDAS: arquivos 2024030108000000.txt, 2024030108000001.txt publicados antes da interrupção, 1 deles "
     "completado(s) agora: 3 registro(s) de AUTOCOM marcado(s) como enviado(s)"},
    {"the second's name taken since", UnitCut::First::kShown, UnitCut::Second::kNameTaken,
     "02-VENDAS: arquivos 2024030108000000.txt, 2024030108000002.txt publicados antes da interrupção, 1 deles "
     "completado(s) agora: 3 registro(s) de AUTOCOM marcado(s) como enviado(s)"},
    {"both held", UnitCut::First::kHeld, UnitCut::Second::kHeld,
     "02-VENDAS: arquivos 2024030108000000.txt, 2024030108000001.txt não publicados antes da interrupção: seus 3 "
     "registro(s) de AUTOCOM vão de novo"},
    {"the second damaged", UnitCut::First::kShown, UnitCut::Second::kDamaged,
     "***** 02-VENDAS: ARQUIVOS 2024030108000000.txt, 2024030108000001.txt PUBLICADOS EM PARTE E NAO COMPLETADOS "
     "(2024030108000001.hld AUSENTE OU DANIFICADO): 1 REGISTRO(S) DE AUTOCOM MARCADO(S); VAO DE NOVO, COM LINHAS JA "
     "PUBLICADAS: 00000102 00000103 *****"},
};

class UnitCutPass : public CutPassTest, public ::testing::WithParamInterface<UnitCut> {};

// The settle completes a unit of which a file was published (its other file published
// from its held file, under the next hundredth when its name was taken since) and marks
// its sales, or withdraws a unit of which none was (its held files removed, its sales
// out again); a held file that no intent names goes. Then each sale reaches the site
// once, counting what the cut pass published; only a damaged held file sends the sales
// whose lines it held again (its console line names them).
TEST_P(UnitCutPass, IsCompletedOrWithdrawnWhole) {
  const UnitCut& c = GetParam();
  std::vector<Sale> sales(3);
  for (int n = 0; n < 3; ++n) sales[n].number = fmt::format("{:08}", 101 + n);
  make_store({}, {}, sales);
  const std::string first = "L001=AUTOCOM|265|00000101|&L002=AUTOCOM|265|00000102|&";
  const std::string second = "L001=AUTOPAG|265|00000102|&L002=AUTOCOM|265|00000103|&";
  MarksIntent intent;
  intent.files = {{"2024030108000000.hld", "2024030108000000.txt", first.size(), crc32(first)},
                  {"2024030108000001.hld", "2024030108000001.txt", second.size(), crc32(second)}};
  intent.store = "AUTOCOM";
  intent.position = kAucExportado.pos;
  intent.mark = layouts::autocom::kExported;
  intent.keys = {{"00000101", 0, 0, std::nullopt}, {"00000102", 0, 1, std::nullopt}, {"00000103", 1, 1, std::nullopt}};
  const bool gone = c.first == UnitCut::First::kSentAndGone;
  qir::testing::write_file(host(places::kMarksJournal),
                           intent_entry(intent) + (gone ? publish_entry(intent.files[0].name) : ""));
  fs::create_directories(outbox());
  qir::testing::write_file(outbox() / (c.first == UnitCut::First::kHeld ? "2024030108000000.hld" : "2024030108000000.txt"),
                           first);
  if (gone) fs::remove(outbox() / "2024030108000000.txt");
  qir::testing::write_file(outbox() / "2024030108000001.hld",
                           c.second == UnitCut::Second::kDamaged ? "L001=AUTOPAG|265|00000102|&" : second);
  if (c.second == UnitCut::Second::kNameTaken) qir::testing::write_file(outbox() / "2024030108000001.txt", "L001=OUTRO|&");
  qir::testing::write_file(outbox() / "2024030107000000.hld", "L001=AUTOCOM|265|00000999|&");  // named by no intent

  run_window("VENDAS");
  ASSERT_GE(front.console_lines.size(), 2u);
  EXPECT_EQ(front.console_lines[0], cp1252(c.said));
  EXPECT_EQ(front.console_lines[1],
            cp1252("02-VENDAS: arquivo(s) retido(s) 2024030107000000.hld de uma exportação interrompida antes de sua "
                   "intenção, removido(s): seus registros vão de novo"));
  for (const std::string& name : outbox_names()) EXPECT_TRUE(name.ends_with(".txt")) << name << " left";
  EXPECT_EQ(qir::testing::read_file(host(places::kMarksJournal)), "") << "the journal was not emptied";
  for (const Sale& sale : sales) {
    SCOPED_TRACE(sale.number);
    EXPECT_EQ(mark_of(sale.number), layouts::autocom::kExported);
    // What the site gets: the cut pass's files (the one sent, and those in the outbox
    // now) and the next run's.
    const int cut_pass_sent = gone && sale.number != "00000103" ? 1 : 0;
    const int expected = c.second == UnitCut::Second::kDamaged && sale.number == "00000102" ? 2 : 1;
    EXPECT_EQ(cut_pass_sent + sent(sale.number), expected);
  }
  if (c.second == UnitCut::Second::kNameTaken) {
    EXPECT_EQ(qir::testing::read_file(outbox() / "2024030108000001.txt"), "L001=OUTRO|&");
    EXPECT_EQ(qir::testing::read_file(outbox() / "2024030108000002.txt"), second);
  }
}

INSTANTIATE_TEST_SUITE_P(Sales, UnitCutPass, ::testing::ValuesIn(kUnitCuts), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// A journal that the build before left (one file an intent, "P", its draft a "*.tmp")
// is settled as units of one file: a file it published gets its sale marked, one of
// which only the draft is left is withdrawn (the draft removed, its sale out again).
TEST_F(CutPass, AJournalOfTheBuildBeforeIsSettledAsUnitsOfOneFile) {
  std::vector<Sale> sales(2);
  sales[0].number = "00000101";
  sales[1].number = "00000102";
  make_store({}, {}, sales);
  auto hex = [](std::string_view text) {
    std::string out;
    for (unsigned char ch : text) out += fmt::format("{:02X}", ch);
    return out;
  };
  // "P" draft name size check store position mark count key..., as that build wrote it.
  auto old_entry = [&](std::string_view stamp, const std::string& file, std::string_view key) {
    const std::string body = fmt::format("P {} {} {} {:08X} AUTOCOM {} {} 1 {}", hex(fmt::format("{}.tmp", stamp)),
                                         hex(fmt::format("{}.txt", stamp)), file.size(), crc32(file),
                                         kAucExportado.pos, hex(std::string(1, layouts::autocom::kExported)), hex(key));
    return body + fmt::format(" {:08X}\n", crc32(body));
  };
  const std::string published = "L001=AUTOCOM|265|00000101|&", drafted = "L001=AUTOCOM|265|00000102|&";
  qir::testing::write_file(host(places::kMarksJournal), old_entry("2024030108000000", published, "00000101") +
                                                            old_entry("2024030108000001", drafted, "00000102"));
  fs::create_directories(outbox());
  qir::testing::write_file(outbox() / "2024030108000000.txt", published);
  qir::testing::write_file(outbox() / "2024030108000001.tmp", drafted);
  run_window("VENDAS");
  ASSERT_GE(front.console_lines.size(), 2u);
  EXPECT_EQ(front.console_lines[0], cp1252("02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 "
                                           "registro(s) de AUTOCOM marcado(s) como enviado(s)"));
  EXPECT_EQ(front.console_lines[1], cp1252("02-VENDAS: arquivo 2024030108000001.txt não publicado antes da interrupção: "
                                           "seus 1 registro(s) de AUTOCOM vão de novo"));
  EXPECT_FALSE(fs::exists(outbox() / "2024030108000001.tmp"));
  for (const Sale& sale : sales) {
    EXPECT_EQ(mark_of(sale.number), layouts::autocom::kExported) << sale.number;
    EXPECT_EQ(sent(sale.number), 1) << sale.number;
  }
  EXPECT_EQ(qir::testing::read_file(host(places::kMarksJournal)), "");
}

// A damaged entry in the journal is said and never acted on; its records go out again.
TEST_F(CutPass, ADamagedEntryIsSaidAndNeverActedOn) {
  Sale s;
  make_store({}, {}, {s});
  MarksIntent intent;
  intent.files = {{"a.hld", "a.txt"}};
  intent.store = "AUTOCOM";
  intent.position = kAucExportado.pos;
  intent.mark = layouts::autocom::kExported;
  intent.keys = {{s.number, 0, 0, std::nullopt}};
  std::string damaged = intent_entry(intent);
  damaged[3] ^= 0x01;
  qir::testing::write_file(host(places::kMarksJournal), damaged + publish_entry("b.txt"));
  run_window("VENDAS");
  ASSERT_FALSE(front.console_lines.empty());
  EXPECT_EQ(front.console_lines[0],
            cp1252("02-VENDAS: diário C:\\VornelInformatica\\Temp\\MARCAS.JNL: 1 registro(s) danificado(s), "
                   "desconsiderado(s): seus registros podem ir de novo"));
  EXPECT_EQ(sent(s.number), 1);
}

// One sales export at a time: while another program's pass holds the journal, a pass
// waits a moment, then gives up with a console line, exporting and marking nothing.
TEST_F(CutPass, APassWhileAnotherHoldsTheJournalExportsNothing) {
  Sale s;
  make_store({}, {}, {s});
  const fs::path journal = host(places::kMarksJournal);
  records::testing::Child other([&](int in, int out) {
    platform::JournalFile held;
    std::string why;
    if (held.open(journal, paths.root(), 1, &why) != platform::JournalFile::Opened::kDone) return 1;
    records::testing::Child::say(out, "held");
    records::testing::Child::hear(in);
    return 0;
  });
  ASSERT_EQ(other.line(), "held");
  run_window("VENDAS");
  other.tell('x');
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(front.console_lines,
            std::vector<std::string>{"***** OUTRA EXPORTACAO DE VENDAS EM ANDAMENTO "
                                     "(C:\\VornelInformatica\\Temp\\MARCAS.JNL): VENDAS NAO GERADAS *****"});
  EXPECT_EQ(sent(s.number), 0);
  EXPECT_NE(mark_of(s.number), layouts::autocom::kExported);
  front.console_lines.clear();
  run_window("VENDAS");  // the other pass has ended
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(sent(s.number), 1);
}

}  // namespace
}  // namespace qir::sales
