// The upload job of the three programs end to end: the job window driven through the
// runtime, the real command runner, real wget and the site simulator on loopback.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "monitor/upload_job.h"
#include "common/crc32.h"
#include "common/marks_journal.h"
#include "common/places.h"
#include "common/command_console.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"
#include "platform/journal_file.h"
#include "platform/records/test_support.h"
#include "common/testing.h"
#include "common/text.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

class UploadWget : public testing::ProgramTest {
 protected:
  UploadWget() {
    clock.set(2026, 9, 3, 14, 30);
    fs::create_directories(outbox());
    fs::create_directories(temp());
    fs::create_directories(scratch.path() / "maker-posts");
    fs::create_directories(scratch.path() / "own-posts");
    runner_ = make_runner(30);
    runtime.set_command_hook([this](std::string_view line) { return runner_->run(line); });
  }

  // The maker's server at port 59000 of a loopback address of its own; the client's
  // own server at any free port of 127.0.0.1.
  void start_sites(std::vector<std::string> maker_flags = {}, std::vector<std::string> own_flags = {}) {
    SiteSimOptions maker;
    maker.posts = scratch.path() / "maker-posts";
    maker.flags = std::move(maker_flags);
    maker_ = std::make_unique<SiteSim>(maker);
    SiteSimOptions own;
    own.posts = scratch.path() / "own-posts";
    own.host = "127.0.0.1";
    own.flags = std::move(own_flags);
    own_ = std::make_unique<SiteSim>(own);
    settings.maker_host = maker_->host();
    settings.valmera_host = own_->address();
    settings.tornavi_host = own_->address();
  }

  fs::path outbox() const { return root / "C" / "VornelInformatica" / "Sincronizar"; }
  fs::path temp() const { return root / "C" / "VornelInformatica" / "Temp"; }

  // Outbox files named by date and time, each with its own bytes (Windows-1252 among them).
  std::vector<std::string> add_outbox_files(int n) {
    std::vector<std::string> contents;
    for (int i = 0; i < n; ++i) {
      const std::string name = fmt::format("20260903{:08}.txt", 14300000 + i);
      contents.push_back(fmt::format("L001=VENDAS|{:06}|Jo\xe3o \xe7\xe1|&L002=VENDAS|{:06}|x|&", i, i));
      std::ofstream(outbox() / name, std::ios::binary) << contents.back();
    }
    return contents;
  }
  std::vector<std::string> left() const { return platform::testing::file_names(outbox()); }
  // Runs the program's upload job once; the count its window showed.
  double run_job(Edition edition, std::string_view ambiente) {
    common.w_ambiente = ambiente;
    program.edition = edition;
    monitor::register_upload_job(program);
    const std::string module(monitor::upload_settings(edition).module);
    EXPECT_EQ(runtime.call_form(module), 0);
    return dynamic_cast<forms::NumericEdit&>(*runtime.window(module)->control("Ed_IND")).value();
  }
  static std::vector<std::string> bodies_of(const SiteSim& site) { return site.posted("WRT_BANCO"); }

  // The real command runner; its console lines go where the runtime's go.
  std::unique_ptr<platform::CommandRunner> make_runner(int timeout_seconds) {
    return std::make_unique<platform::CommandRunner>(paths, "wget", timeout_seconds,
                                           command_console(runtime));
  }
  std::unique_ptr<platform::CommandRunner> runner_;
  std::unique_ptr<SiteSim> maker_, own_;
};

TEST_F(UploadWget, EditionATestSendsTheFirstEightToTheMakersServerByteForByte) {
  start_sites();
  const auto contents = add_outbox_files(12);
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 12);
  EXPECT_EQ(bodies_of(*maker_), std::vector<std::string>(contents.begin(), contents.begin() + 8));
  for (const auto& line : maker_->requests()) EXPECT_TRUE(line.ends_with(" POST /Fontes_php/Valmera/WRT_BANCO.php 200")) << line;
  EXPECT_EQ(maker_->port(), 59000);
  EXPECT_TRUE(own_->requests().empty());
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314300008.txt", "2026090314300009.txt", "2026090314300010.txt",
                                              "2026090314300011.txt"}));
  EXPECT_TRUE(fs::exists(root / "C" / "WGET.TXT"));  // wget's reply, in the drive's top folder
  // The next run posts what the first left.
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 4);
  EXPECT_EQ(bodies_of(*maker_), contents);
  EXPECT_TRUE(left().empty());
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_TRUE(front.diagnostic_lines.empty());
}

TEST_F(UploadWget, OtherEnvironmentsPostToTheOwnServerAndAFailedUploadStays) {
  start_sites({}, {"--fail-body", "000001|"});
  const auto contents = add_outbox_files(3);
  EXPECT_EQ(run_job(Edition::kValmera, "OFICIAL"), 3);
  EXPECT_TRUE(maker_->requests().empty());
  EXPECT_EQ(bodies_of(*own_), (std::vector<std::string>{contents[0], contents[2]}));
  for (const auto& line : own_->requests()) EXPECT_NE(line.find(" POST /WRT_BANCO.php "), std::string::npos) << line;
  EXPECT_EQ(left(), std::vector<std::string>{"2026090314300001.txt"});
  // The site's error reply is wget's code 8, named in one diagnostic; the console says nothing.
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{cp1252("Arquivo 2026090314300001.txt não enviado (RETORNO 8: O SERVIDOR "
                                            "RESPONDEU COM ERRO): fica para o próximo envio !!!")});
  // The batch file holds the line of the last file tried.
  EXPECT_EQ(read_file(temp() / "QIRTXT.bat").substr(78, 20), "2026090314300002.txt");
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE     X"), 1);  // cut to 10 characters: "TESTE     "
  EXPECT_EQ(bodies_of(*maker_), std::vector<std::string>{contents[1]});
  EXPECT_TRUE(left().empty());
}

TEST_F(UploadWget, EditionBSendsTenThroughItsOwnBatchFile) {
  start_sites();
  const auto contents = add_outbox_files(12);
  EXPECT_EQ(run_job(Edition::kTornavi, "TESTE"), 12);
  EXPECT_EQ(bodies_of(*maker_), std::vector<std::string>(contents.begin(), contents.begin() + 10));
  EXPECT_TRUE(maker_->requests().front().ends_with(" POST /Fontes_php/Tornavi/WRT_BANCO.php 200"));
  const std::string batch = read_file(temp() / "036_QIRTXT.bat");
  EXPECT_TRUE(batch.starts_with("\\VornelInformatica\\Qir\\WGET --post-file \\VornelInformatica\\Sincronizar\\"
                                "2026090314300009.txt \"http://" + maker_->host() + ":59000/Fontes_php/Tornavi/WRT_BANCO.php\""));
  EXPECT_FALSE(fs::exists(temp() / "QIRTXT.bat"));
  EXPECT_EQ(left().size(), 2u);
}

TEST_F(UploadWget, UploaderSendsAHundredToTheMakersServerWithAConsoleLineEach) {
  start_sites();
  const auto contents = add_outbox_files(103);
  EXPECT_EQ(run_job(Edition::kUploader, "OFICIAL"), 103);
  const auto bodies = bodies_of(*maker_);
  ASSERT_EQ(bodies.size(), 100u);
  EXPECT_EQ(bodies.back(), contents[99]);
  EXPECT_TRUE(own_->requests().empty());
  ASSERT_EQ(front.console_lines.size(), 100u);
  EXPECT_EQ(front.console_lines[0], "000001: 2026090314300000.txt");
  EXPECT_EQ(front.console_lines[99], "000100: 2026090314300099.txt");
  EXPECT_EQ(left().size(), 3u);
}

TEST_F(UploadWget, NamesWithABlankOrAnAmpersandAreNeitherPostedNorDeleted) {
  start_sites();
  const auto contents = add_outbox_files(1);
  for (const char* name : {"x & DEL y.TXT", "a b.txt", "c&d.TXT"}) std::ofstream(outbox() / name) << "no";
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 4);
  EXPECT_EQ(bodies_of(*maker_), contents);
  EXPECT_EQ(left(), (std::vector<std::string>{"a b.txt", "c&d.TXT", "x & DEL y.TXT"}));
  EXPECT_EQ(front.diagnostic_lines.size(), 3u);
}

// A sales export in another process holds the marks journal while it publishes a unit
// of three files: the first shown with its publish on file, the second shown before its
// publish, the third still held back. No file of the unit is posted while the export
// holds the journal (each stays, with a diagnostic), a file of no unit is; once the
// export is gone, the run posts the unit's shown files and records the publish that
// was missing, and never posts the held file.
TEST_F(UploadWget, NoFileOfAUnitInItsPublishIsPostedWhileTheExportHoldsTheJournal) {
  start_sites();
  const auto contents = add_outbox_files(3);
  MarksIntent unit;
  for (int i = 0; i < 3; ++i) {
    const std::string stamp = fmt::format("20260903{:08}", 14300000 + i);
    unit.files.push_back({stamp + ".hld", stamp + ".txt", contents[i].size(), crc32(contents[i])});
  }
  fs::rename(outbox() / unit.files[2].name, outbox() / unit.files[2].draft);
  const std::string other = "L001=VENDAS|000003|x|&";  // a file of no unit
  platform::testing::write_file(outbox() / "2026090314300003.txt", other);
  unit.store = "AUTOCOM";
  unit.position = 1060;
  unit.mark = '*';
  unit.keys = {{"00000101", 0, 2, std::nullopt}};
  const fs::path journal = temp() / "MARCAS.JNL";
  const std::string entries = intent_entry(unit) + publish_entry(unit.files[0].name);
  platform::testing::write_file(journal, entries);
  records::testing::Child exporter([&](int in, int out) {
    platform::JournalFile held;
    std::string why;
    if (held.open(journal, root, 1, &why) != platform::JournalFile::Opened::kDone) return 1;
    records::testing::Child::say(out, "held");
    records::testing::Child::hear(in);
    return 0;
  });
  ASSERT_EQ(exporter.line(), "held");
  run_job(Edition::kValmera, "TESTE");
  EXPECT_EQ(bodies_of(*maker_), std::vector<std::string>{other});
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314300000.txt", "2026090314300001.txt", "2026090314300002.hld"}));
  EXPECT_EQ(platform::testing::read_file(journal), entries) << "the journal was written while the export held it";
  EXPECT_EQ(front.diagnostic_lines.size(), 2u);
  exporter.tell('x');
  EXPECT_EQ(exporter.wait(), 0);

  run_job(Edition::kValmera, "TESTE");
  EXPECT_EQ(bodies_of(*maker_), (std::vector<std::string>{other, contents[0], contents[1]}));
  EXPECT_EQ(left(), std::vector<std::string>{"2026090314300002.hld"});
  EXPECT_EQ(platform::testing::read_file(journal), entries + publish_entry(unit.files[1].name));
}

TEST_F(UploadWget, AStalledUploadIsStoppedByTheTimeOutAndStays) {
  start_sites({"--stall", "1:120"});
  runner_ = make_runner(1);
  const auto contents = add_outbox_files(2);
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 2);
  EXPECT_EQ(left(), std::vector<std::string>{"2026090314300000.txt"});
  ASSERT_EQ(front.diagnostic_lines.size(), 2u);
  EXPECT_NE(front.diagnostic_lines[0].find("interrompido"), std::string::npos);
  EXPECT_EQ(front.diagnostic_lines[1], cp1252("Arquivo 2026090314300000.txt não enviado (RETORNO 9011: TEMPO ESGOTADO): "
                                           "fica para o próximo envio !!!"));
  EXPECT_EQ(bodies_of(*maker_), std::vector<std::string>{contents[1]});
}

// An outbox name that is a link to a file outside the root: neither posted nor deleted.
TEST_F(UploadWget, AnOutboxLinkLeadingOutOfTheRootIsNeitherPostedNorDeleted) {
  start_sites();
  std::ofstream(scratch.path() / "secret.txt") << "secret";
  fs::create_symlink(scratch.path() / "secret.txt", outbox() / "20260903143000AA.txt");
  const auto contents = add_outbox_files(1);
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 2);
  EXPECT_EQ(bodies_of(*maker_), contents);
  EXPECT_EQ(left(), std::vector<std::string>{"20260903143000AA.txt"});
  EXPECT_EQ(read_file(scratch.path() / "secret.txt"), "secret");
  ASSERT_EQ(front.diagnostic_lines.size(), 1u);
  EXPECT_NE(front.diagnostic_lines[0].find("recusado"), std::string::npos) << front.diagnostic_lines[0];
}

// A link inside the root to a store file: the store's bytes never reach the site, and
// the link and the store file stay as they were.
TEST_F(UploadWget, AnOutboxLinkToAStoreFileIsNeitherPostedNorDeleted) {
  start_sites();
  const fs::path store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos" / "PRODUTO.VNL";
  testing::write_file(store, "store bytes");
  fs::create_symlink("../QIR/Arquivos/PRODUTO.VNL", outbox() / "LINK.TXT");
  const auto contents = add_outbox_files(1);
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 2);
  EXPECT_EQ(bodies_of(*maker_), contents);
  EXPECT_EQ(left(), std::vector<std::string>{"LINK.TXT"});
  EXPECT_EQ(read_file(store), "store bytes");
  ASSERT_EQ(front.diagnostic_lines.size(), 1u);
  EXPECT_NE(front.diagnostic_lines[0].find("LINK.TXT"), std::string::npos) << front.diagnostic_lines[0];
  // The next run names it again and posts nothing.
  EXPECT_EQ(run_job(Edition::kValmera, "TESTE"), 1);
  EXPECT_EQ(bodies_of(*maker_), contents);
  EXPECT_EQ(front.diagnostic_lines.size(), 2u);
}

TEST_F(UploadWget, ABatchLineThatLeavesTheRootIsRefused) {
  start_sites();
  std::ofstream(scratch.path() / "secret.txt") << "secret";
  std::ofstream(temp() / "QIRTXT.bat")
      << "\\VornelInformatica\\Qir\\WGET_1_11_4 --post-file \\..\\..\\secret.txt \"http://" << maker_->host()
      << ":59000/Fontes_php/Valmera/WRT_BANCO.php\" --output-document=WGET.TXT\n";
  EXPECT_EQ(runner_->run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat"), platform::CommandRunner::kRefused);
  EXPECT_TRUE(maker_->requests().empty());
  EXPECT_EQ(read_file(scratch.path() / "secret.txt"), "secret");
}

}  // namespace
}  // namespace qir::e2e
