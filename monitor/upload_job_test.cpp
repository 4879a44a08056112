#include "monitor/upload_job.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/testing.h"
#include "common/text.h"
#include "platform/file_claim.h"

namespace qir::monitor {
namespace {
namespace fs = std::filesystem;

using testing::read_file;


const std::string kName = "2026090314302517.txt";
const std::string kOptions = " --output-document=WGET.TXT  -t 2 -T 5 --no-cache --no-check-certificate";

// The batch lines of the three programs, column for column.
TEST(UploadBatchLine, ColumnsOfEachProgram) {
  struct Case {
    Edition edition;
    std::size_t wget_end, post_end, name_end;  // last column of each field
    std::string wget;
  } cases[] = {
      {Edition::kValmera, 35, 78, 98, "\\VornelInformatica\\Qir\\WGET_1_11_4 "},
      {Edition::kTornavi, 28, 71, 91, "\\VornelInformatica\\Qir\\WGET "},
      {Edition::kUploader, 28, 71, 91, "\\VornelInformatica\\Qir\\WGET "},
  };
  const std::string url = "http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php";
  for (const auto& c : cases) {
    const auto line = upload_batch_line(upload_settings(c.edition), kName, url);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 1000u);
    // Columns count from 1: columns a..b are substr(a - 1, b - a + 1).
    EXPECT_EQ(line->substr(0, c.wget_end), c.wget);
    EXPECT_EQ(line->substr(c.wget_end, c.post_end - c.wget_end), "--post-file \\VornelInformatica\\Sincronizar\\");
    EXPECT_EQ(line->substr(c.post_end, c.name_end - c.post_end), kName);
    const std::string url_field = " \"" + url + "\"";
    EXPECT_EQ(line->substr(c.name_end, url_field.size()), url_field);
    EXPECT_EQ(line->substr(c.name_end + url_field.size(), 72), kOptions);
    const std::size_t used = c.name_end + url_field.size() + 72;
    EXPECT_EQ(line->substr(used), std::string(1000 - used, ' '));
  }
}

TEST(UploadBatchLine, NameIsCutOrPaddedToTwentyCharacters) {
  const auto& a = upload_settings(Edition::kValmera);
  const auto short_line = upload_batch_line(a, "A.TXT", "http://h/WRT_BANCO.php");
  EXPECT_EQ(short_line->substr(78, 20), "A.TXT               ");
  EXPECT_EQ(short_line->substr(98, 2), " \"");
  const auto long_line = upload_batch_line(a, "2026090314302517.txt.TXT", "http://h/WRT_BANCO.php");
  EXPECT_EQ(long_line->substr(78, 21), "2026090314302517.txt ");
  // A URL that does not leave room for the options is not put into a line.
  EXPECT_FALSE(upload_batch_line(a, kName, "http://" + std::string(830, 'h')));
  EXPECT_TRUE(upload_batch_line(a, kName, std::string(1000 - 98 - 3 - 72, 'h')));
}

TEST(UploadUrl, ChosenByEnvironmentAndEdition) {
  Settings settings;
  settings.maker_host = "127.0.0.5";
  settings.valmera_host = "valmera.example";
  settings.tornavi_host = "tornavi.example:8080";
  struct Case {
    Edition edition;
    const char* ambiente;
    const char* url;
  } cases[] = {
      {Edition::kValmera, "TESTE     ", "http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php"},
      {Edition::kValmera, "OFICIAL   ", "http://valmera.example/WRT_BANCO.php"},
      {Edition::kValmera, "          ", "http://valmera.example/WRT_BANCO.php"},
      {Edition::kValmera, "TESTEX    ", "http://valmera.example/WRT_BANCO.php"},
      {Edition::kValmera, "teste     ", "http://valmera.example/WRT_BANCO.php"},
      {Edition::kTornavi, "TESTE     ", "http://127.0.0.5:59000/Fontes_php/Tornavi/WRT_BANCO.php"},
      {Edition::kTornavi, "OFICIAL   ", "http://tornavi.example:8080/WRT_BANCO.php"},
      {Edition::kUploader, "OFICIAL   ", "http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php"},
      {Edition::kUploader, "TESTE     ", "http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upload_url(upload_settings(c.edition), settings, Field<10>(c.ambiente)), c.url)
        << static_cast<int>(c.edition) << " " << c.ambiente;
  }
}

TEST(UploadUrl, HostThatIsNotAPlainHostNameIsRefused) {
  for (const char* bad : {"h\" --post-file=x \"", "a b", "h&del", "", "h/x"}) {
    Settings settings;
    settings.valmera_host = bad;
    settings.maker_host = bad;
    EXPECT_FALSE(upload_url(upload_settings(Edition::kValmera), settings, Field<10>("OFICIAL"))) << bad;
    EXPECT_FALSE(upload_url(upload_settings(Edition::kUploader), settings, Field<10>())) << bad;
  }
  Settings settings;
  settings.maker_host = "127.0.0.5:80";  // the maker's URL adds its own port
  EXPECT_FALSE(upload_url(upload_settings(Edition::kValmera), settings, Field<10>("TESTE")));
}

TEST(SendableName, OnlyLettersDigitsUnderscoreHyphenDot) {
  for (const char* ok : {"2026090314302517.txt", "A.TXT", "x_y-z.TXT"}) EXPECT_TRUE(sendable_name(ok)) << ok;
  for (const char* bad : {"a b.txt", "a&b.txt", "a\"b.txt", "a%b.txt", "a^b.txt", "a|b.txt", "\xe7.txt", ""})
    EXPECT_FALSE(sendable_name(bad)) << bad;
}

// The job window, driven through the runtime with a command hook that plays CMD.EXE:
// it reads the batch file as the run finds it and answers with a chosen exit code.
class UploadWindowTest : public testing::ProgramTest {
 protected:
  UploadWindowTest() {
    clock.set(2026, 9, 3, 14, 30);
    fs::create_directories(outbox());
    fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
    settings.maker_host = "127.0.0.5";
    settings.valmera_host = "valmera.example";
    settings.tornavi_host = "tornavi.example";
    runtime.set_command_hook([this](std::string_view command) {
      commands_.emplace_back(forms::trim_right(command));
      const std::string bat = commands_.back().substr(commands_.back().rfind('\\') + 1);
      batch_lines_.push_back(read_file(root / "C" / "VornelInformatica" / "Temp" / bat));
      const auto name = batch_lines_.back().substr(upload_settings(edition_).name_field.offset(), 20);
      const auto failing = failing_.find(std::string(forms::trim_right(name)));
      return failing == failing_.end() ? 0 : failing->second;
    });
  }
  fs::path outbox() const { return root / "C" / "VornelInformatica" / "Sincronizar"; }
  void add_files(int n) {
    for (int i = 0; i < n; ++i) std::ofstream(outbox() / fmt::format("20260903{:08}.txt", 14302500 + i)) << i;
  }
  std::vector<std::string> left() const { return testing::file_names(outbox()); }
  double run_job(Edition edition) {
    edition_ = edition;
    program.edition = edition;
    register_upload_job(program);
    const std::string module(upload_settings(edition).module);
    EXPECT_EQ(runtime.call_form(module), 0);
    auto* ed = dynamic_cast<forms::NumericEdit*>(runtime.window(module)->control("Ed_IND"));
    return ed ? ed->value() : -1;
  }

  Edition edition_ = Edition::kValmera;
  std::map<std::string, int> failing_;  // the files whose upload fails, with the exit code
  std::vector<std::string> commands_, batch_lines_;
};

TEST_F(UploadWindowTest, EditionASendsTheFirstEightAndLeavesTheRest) {
  add_files(12);
  common.w_ambiente = "OFICIAL";
  failing_ = {{"2026090314302502.txt", 8}};
  // Ed_IND shows the count of files found; the numeric edit keeps it after the window closed.
  EXPECT_EQ(run_job(Edition::kValmera), 12);
  ASSERT_EQ(commands_.size(), 8u);
  for (const auto& c : commands_) EXPECT_EQ(c, "CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(batch_lines_[i].substr(78, 20), fmt::format("20260903{:08}.txt", 14302500 + i));
    EXPECT_NE(batch_lines_[i].find("\"http://valmera.example/WRT_BANCO.php\""), std::string::npos);
    EXPECT_EQ(batch_lines_[i].size(), 1001u);
  }
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314302502.txt", "2026090314302508.txt", "2026090314302509.txt",
                                              "2026090314302510.txt", "2026090314302511.txt"}));
  EXPECT_TRUE(front.console_lines.empty());  // the monitors' upload writes no console line
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{cp1252("Arquivo 2026090314302502.txt não enviado (RETORNO 8: O SERVIDOR RESPONDEU "
                                            "COM ERRO): fica para o próximo envio !!!")});
}

// Each file that an upload could not send has one diagnostic with the exit code and its
// meaning, in each program; the file stays, and the next run that reaches the site
// sends it without a line. The console keeps the system's lines alone (none in the
// monitors, the numbered line of each file in the uploader), and the job writes no
// status line of its own: the status list and the daily log keep the system's lines.
class FailedUpload : public UploadWindowTest, public ::testing::WithParamInterface<Edition> {};

TEST_P(FailedUpload, EachFileNotSentIsNamedWithTheExitCodeAndItsMeaning) {
  const Edition edition = GetParam();
  const std::map<std::string, int> failing = {
      {"2026090314302500.txt", 4},
      {"2026090314302501.txt", 8},
      {"2026090314302503.txt", platform::CommandRunner::kTimedOut},
      {"2026090314302504.txt", platform::CommandRunner::kNotFound},
  };
  const std::vector<std::string> said = {
      "Arquivo 2026090314302500.txt não enviado (RETORNO 4: FALHA DE REDE): fica para o próximo envio !!!",
      "Arquivo 2026090314302501.txt não enviado (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO): fica para o próximo "
      "envio !!!",
      "Arquivo 2026090314302503.txt não enviado (RETORNO 9011: TEMPO ESGOTADO): fica para o próximo envio !!!",
      "Arquivo 2026090314302504.txt não enviado (RETORNO 9010: PROGRAMA OU ARQUIVO DE COMANDOS NAO ENCONTRADO): "
      "fica para o próximo envio !!!",
  };
  add_files(5);
  failing_ = failing;
  EXPECT_EQ(run_job(edition), 5);
  std::vector<std::string> expected;
  for (const std::string& line : said) expected.push_back(cp1252(line));
  EXPECT_EQ(front.diagnostic_lines, expected);
  std::vector<std::string> numbered;
  if (edition == Edition::kUploader)
    for (int i = 0; i < 5; ++i) numbered.push_back(fmt::format("{:06}: 20260903{:08}.txt", i + 1, 14302500 + i));
  EXPECT_EQ(front.console_lines, numbered);
  EXPECT_TRUE(front.status_lines.empty());
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314302500.txt", "2026090314302501.txt", "2026090314302503.txt",
                                              "2026090314302504.txt"}));
  // The site back: every file goes, without a failure line.
  failing_.clear();
  front.console_lines.clear();
  front.diagnostic_lines.clear();
  EXPECT_EQ(run_job(edition), 4);
  for (const std::string& line : front.console_lines) EXPECT_EQ(line.find("RETORNO"), std::string::npos) << line;
  EXPECT_TRUE(front.diagnostic_lines.empty());
  EXPECT_TRUE(left().empty());
}

INSTANTIATE_TEST_SUITE_P(EachProgram, FailedUpload,
                         ::testing::Values(Edition::kValmera, Edition::kTornavi, Edition::kUploader),
                         [](const ::testing::TestParamInfo<Edition>& info) {
                           return info.param == Edition::kValmera   ? "EditionA"
                                  : info.param == Edition::kTornavi ? "EditionB"
                                                                    : "Uploader";
                         });

TEST_F(UploadWindowTest, EmptyOutboxEndsAtOnce) {
  EXPECT_EQ(run_job(Edition::kValmera), 0);
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(fs::exists(root / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat"));
}

TEST_F(UploadWindowTest, EditionBSendsTenThroughItsOwnBatchFile) {
  add_files(12);
  common.w_ambiente = "TESTE";
  EXPECT_EQ(run_job(Edition::kTornavi), 12);
  ASSERT_EQ(commands_.size(), 10u);
  EXPECT_EQ(commands_[0], "CMD.EXE /C C:\\VornelInformatica\\Temp\\036_QIRTXT.bat");
  EXPECT_EQ(batch_lines_[9].substr(71, 20), "2026090314302509.txt");
  EXPECT_NE(batch_lines_[9].find("\"http://127.0.0.5:59000/Fontes_php/Tornavi/WRT_BANCO.php\""), std::string::npos);
  EXPECT_EQ(left().size(), 2u);
}

TEST_F(UploadWindowTest, UploaderWritesAConsoleLinePerFileAndSendsAHundred) {
  add_files(150);
  common.w_ambiente = "OFICIAL";  // not read: always the maker's server
  EXPECT_EQ(run_job(Edition::kUploader), 150);
  ASSERT_EQ(commands_.size(), 100u);
  ASSERT_EQ(front.console_lines.size(), 100u);
  EXPECT_EQ(front.console_lines[0], "000001: 2026090314302500.txt");
  EXPECT_EQ(front.console_lines[99], "000100: 2026090314302599.txt");
  EXPECT_NE(batch_lines_[0].find("\"http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php\""), std::string::npos);
  EXPECT_EQ(left().size(), 50u);
}

// A file that the upload job of another program on the root is sending (it holds the
// file's claim) is left to it: passed over without a line, and not counted, so that
// each file is posted by one program once.
TEST_F(UploadWindowTest, AFileThatAnotherProgramIsSendingIsLeftToIt) {
  add_files(12);
  common.w_ambiente = "OFICIAL";
  platform::FileClaim first, fourth;  // the other program's claims
  std::string why;
  ASSERT_EQ(first.claim(outbox() / "2026090314302500.txt", &why), platform::FileClaim::Claimed::kDone);
  ASSERT_EQ(fourth.claim(outbox() / "2026090314302503.txt", &why), platform::FileClaim::Claimed::kDone);
  EXPECT_EQ(run_job(Edition::kValmera), 12);
  ASSERT_EQ(commands_.size(), 8u);
  std::vector<std::string> sent;
  for (const std::string& line : batch_lines_) sent.push_back(line.substr(78, 20));
  EXPECT_EQ(sent, (std::vector<std::string>{"2026090314302501.txt", "2026090314302502.txt", "2026090314302504.txt",
                                            "2026090314302505.txt", "2026090314302506.txt", "2026090314302507.txt",
                                            "2026090314302508.txt", "2026090314302509.txt"}));
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314302500.txt", "2026090314302503.txt", "2026090314302510.txt",
                                              "2026090314302511.txt"}));
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(UploadWindowTest, NamesThatCouldChangeTheCommandLineAreNeitherPostedNorDeleted) {
  add_files(1);
  for (const char* name : {"a b.TXT", "a&b.TXT"}) std::ofstream(outbox() / name) << "x";
  EXPECT_EQ(run_job(Edition::kValmera), 3);
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(left(), (std::vector<std::string>{"a b.TXT", "a&b.TXT"}));
  EXPECT_TRUE(front.console_lines.empty());
  ASSERT_EQ(front.diagnostic_lines.size(), 2u);
  EXPECT_NE(front.diagnostic_lines[0].find("a b.TXT"), std::string::npos);
  EXPECT_NE(front.diagnostic_lines[1].find("a&b.TXT"), std::string::npos);
}

TEST_F(UploadWindowTest, ABatchFileThatCannotBeWrittenIsNotRun) {
  add_files(2);
  fs::remove_all(root / "C" / "VornelInformatica" / "Temp");
  std::ofstream(root / "C" / "VornelInformatica" / "Temp") << "a file where the folder should be";
  EXPECT_EQ(run_job(Edition::kValmera), 2);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(left().size(), 2u);
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines.size(), 2u);
}

TEST_F(UploadWindowTest, OnlyTheSentFileIsDeleted) {
  // A name longer than 20 characters would be cut in the batch line to the name of
  // another file: it is passed over, and only the file that was posted is deleted.
  std::ofstream(outbox() / "2026090314302517.txt.TXT") << "long";
  std::ofstream(outbox() / "2026090314302517.txt") << "short";
  EXPECT_EQ(run_job(Edition::kValmera), 2);
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(batch_lines_[0].substr(78, 21), "2026090314302517.txt ");
  EXPECT_EQ(left(), (std::vector<std::string>{"2026090314302517.txt.TXT"}));
}

// Only regular files are outbox files: a link of any kind inside the outbox (to a
// store file, to a folder, to nothing, or a hard link) is neither posted nor deleted,
// does not count toward the run's files, and is named once per run.
TEST_F(UploadWindowTest, LinksAreRefusedAndLeftAlone) {
  const fs::path store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos" / "PRODUTO.VNL";
  fs::create_directories(store.parent_path());
  std::ofstream(store) << "store bytes";
  fs::create_symlink("../QIR/Arquivos/PRODUTO.VNL", outbox() / "0LINK.TXT");
  fs::create_symlink(store.parent_path(), outbox() / "0FOLDER.TXT");
  fs::create_symlink(root / "none", outbox() / "0DANGLING.TXT");
  fs::create_hard_link(store, outbox() / "0HARD.TXT");
  // Named to stand first in the list, ahead of eight plain files.
  const std::vector<std::string> links = {"0DANGLING.TXT", "0FOLDER.TXT", "0HARD.TXT", "0LINK.TXT"};
  add_files(8);
  common.w_ambiente = "OFICIAL";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    front.diagnostic_lines.clear();
    commands_.clear();
    batch_lines_.clear();
    EXPECT_EQ(run_job(Edition::kValmera), run == 1 ? 12 : 4);
    // The eight plain files are sent, none of the links.
    EXPECT_EQ(commands_.size(), run == 1 ? 8u : 0u);
    for (const auto& line : batch_lines_) EXPECT_EQ(line.substr(78, 8), "20260903") << line.substr(78, 20);
    std::vector<std::string> expected;
    for (const auto& name : links)
      expected.push_back(cp1252(fmt::format("Arquivo {} não enviado: link recusado, só arquivos comuns são enviados !!!", name)));
    EXPECT_EQ(front.diagnostic_lines, expected);
    EXPECT_TRUE(front.console_lines.empty());
    EXPECT_EQ(left(), links);
    EXPECT_EQ(read_file(store), "store bytes");
    EXPECT_EQ(fs::read_symlink(outbox() / "0LINK.TXT"), "../QIR/Arquivos/PRODUTO.VNL");
  }
}

// Files that no run can send (a name longer than the name field, a name that could
// change the command line) stand first in the outbox, as many as the run's most files:
// they are passed over without counting, each with one diagnostic in every run, and
// the files behind them are sent.
struct NeverSentCase {
  Edition edition;
  int most_files;
};

class NeverSent : public UploadWindowTest, public ::testing::WithParamInterface<NeverSentCase> {};

TEST_P(NeverSent, FilesThatCanNeverBeSentDoNotHoldTheOutbox) {
  const auto [edition, most_files] = GetParam();
  std::vector<std::string> blocked;
  for (int i = 0; i < most_files; ++i)
    blocked.push_back(i % 2 == 0 ? fmt::format("1{:020}.txt", i) : fmt::format("1{:05} x.txt", i));
  std::sort(blocked.begin(), blocked.end());  // the list's order
  for (const auto& name : blocked) std::ofstream(outbox() / name) << "never";
  add_files(2);
  std::vector<std::string> expected_lines;
  for (const auto& name : blocked)
    expected_lines.push_back(cp1252(fmt::format("Arquivo {} não enviado: {} !!!", name,
                                                name.size() > 20 ? "nome com mais de 20 caracteres"
                                                                 : "nome com caracteres não aceitos")));

  EXPECT_EQ(run_job(edition), most_files + 2);
  ASSERT_EQ(commands_.size(), 2u);
  std::vector<std::string> numbered;
  if (edition == Edition::kUploader)  // the uploader names each file that it sends by its place in the list
    numbered = {fmt::format("{:06}: 2026090314302500.txt", most_files + 1),
                fmt::format("{:06}: 2026090314302501.txt", most_files + 2)};
  EXPECT_EQ(front.console_lines, numbered);
  EXPECT_EQ(front.diagnostic_lines, expected_lines);
  EXPECT_EQ(left(), blocked);

  // The next run names them again, and sends nothing.
  front.console_lines.clear();
  front.diagnostic_lines.clear();
  EXPECT_EQ(run_job(edition), most_files);
  EXPECT_EQ(commands_.size(), 2u);
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines, expected_lines);
  EXPECT_EQ(left(), blocked);
}

INSTANTIATE_TEST_SUITE_P(EachProgram, NeverSent,
                         ::testing::Values(NeverSentCase{Edition::kValmera, 8}, NeverSentCase{Edition::kTornavi, 10},
                                           NeverSentCase{Edition::kUploader, 100}));

}  // namespace
}  // namespace qir::monitor
