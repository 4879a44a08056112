// What the next sales export does with a pass that a cut left in the marks journal:
// the records of a file that was published get their marks, whether the file is still
// in the outbox or was sent and deleted, also after the store system changed them;
// the records of a file that was not published go out again, once.
#include "sales/sent_marks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/marks_journal.h"
#include "common/text.h"
#include "platform/journal_file.h"
#include "platform/records/test_support.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

namespace fs = std::filesystem;
using layouts::autocom::kAucExportado;
using layouts::autocom::kAucPag91;
using testing::Sale;

// What the cut pass left: its file (as published, or with other bytes under its name, or
// only its draft, or nothing), whether its publish reached the journal, and what the
// next run must do with its sale.
struct CutCase {
  const char* name;
  enum class File { kPublished, kSentAndGone, kAnothersFile, kDraftLeft, kNone } file;
  bool publish_on_file;
  bool marked;  // the cut pass's sale is marked and not sent again; else it goes out again, once
};

const CutCase kCases[] = {
    {"published, still in the outbox", CutCase::File::kPublished, true, true},
    {"published, sent and gone", CutCase::File::kSentAndGone, true, true},
    {"published, the publish not on file", CutCase::File::kPublished, false, true},
    {"a file of that name with other bytes", CutCase::File::kAnothersFile, false, false},
    {"only its draft", CutCase::File::kDraftLeft, false, false},
    {"nothing", CutCase::File::kNone, false, false},
};

class CutPass : public testing::SalesTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  CutPass() { clock.set(2024, 3, 1, 8, 30, 0); }

  fs::path outbox() const { return *paths.host(places::kOutboxFolder); }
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

TEST_P(CutPass, IsCompletedOrWithdrawnAsItsFileWasPublishedOrNot) {
  const CutCase& c = GetParam();
  Sale cut, later;
  cut.number = "00000101";
  later.number = "00000102";
  make_store({}, {}, {cut, later});
  const std::string file = "L001=AUTOCOM|265|00000101|AB|2024-02-29|14:35|&";
  MarksIntent intent;
  intent.draft = "2024030108000000.tmp";
  intent.name = "2024030108000000.txt";
  intent.size = file.size();
  intent.check = crc32(file);
  intent.store = "AUTOCOM";
  intent.position = kAucExportado.pos;
  intent.mark = layouts::autocom::kExported;
  intent.keys = {cut.number};
  std::string journal = intent_entry(intent) + (c.publish_on_file ? publish_entry(intent.name) : "");
  journal += std::string(37, '\0');  // the tail of a write that the cut stopped
  qir::testing::write_file(host(places::kMarksJournal), journal);
  fs::create_directories(outbox());
  switch (c.file) {
    case CutCase::File::kPublished: qir::testing::write_file(outbox() / intent.name, file); break;
    case CutCase::File::kAnothersFile: qir::testing::write_file(outbox() / intent.name, "L001=OUTRO|&"); break;
    case CutCase::File::kDraftLeft: qir::testing::write_file(outbox() / intent.draft, file); break;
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
  ASSERT_GE(front.console_lines.size(), 2u);
  EXPECT_EQ(front.console_lines[0], cp1252("02-VENDAS: diário C:\\VornelInformatica\\Temp\\MARCAS.JNL: último "
                                           "registro cortado por uma interrupção, desconsiderado"));
  const std::string said =
      c.marked ? "02-VENDAS: arquivo 2024030108000000.txt publicado antes da interrupção: 1 registro(s) de AUTOCOM "
                 "marcado(s) como enviado(s)"
               : "02-VENDAS: arquivo 2024030108000000.txt não publicado antes da interrupção: seus 1 registro(s) de "
                 "AUTOCOM vão de novo";
  EXPECT_EQ(front.console_lines[1], cp1252(said));
  EXPECT_EQ(mark_of(cut.number), layouts::autocom::kExported);
  EXPECT_EQ(mark_of(later.number), layouts::autocom::kExported);
  EXPECT_EQ(kAucPag91.in(std::string_view(sale(cut.number))), changed) << "the store system's change was undone";
  // What the site gets, with what the cut pass published: each sale once.
  EXPECT_EQ(sent(cut.number), c.file == CutCase::File::kPublished ? 1 : c.marked ? 0 : 1);
  EXPECT_EQ(sent(later.number), 1);
  EXPECT_FALSE(fs::exists(outbox() / intent.draft)) << "the cut pass's draft was left";
  EXPECT_EQ(qir::testing::read_file(host(places::kMarksJournal)), "") << "the journal was not emptied";
}

INSTANTIATE_TEST_SUITE_P(Sales, CutPass, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// A damaged entry in the journal is said and never acted on; its records go out again.
TEST_F(CutPass, ADamagedEntryIsSaidAndNeverActedOn) {
  Sale s;
  make_store({}, {}, {s});
  MarksIntent intent;
  intent.draft = "a.tmp";
  intent.name = "a.txt";
  intent.store = "AUTOCOM";
  intent.position = kAucExportado.pos;
  intent.mark = layouts::autocom::kExported;
  intent.keys = {s.number};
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
