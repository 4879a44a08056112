// The site exchange: batch lines exact to the byte, the base address by W-AMBIENTE, the
// order of the commands, and what keeps a reply from being read.
#include "transfers/site_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/batch_file.h"
#include "common/places.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

namespace fs = std::filesystem;
using testing::TransfersTest;
using testing::write_file;

const std::string kDelete = "CMD.EXE /C DEL C:\\VornelInformatica\\Temp\\RESPOSTA.TXT /Q";
const std::string kRun = "CMD.EXE /C C:\\VornelInformatica\\Temp\\COMANDO.bat";

TEST(BatchLines, DownloadAndPostBackLinesAreExactAndPaddedTo500) {
  const std::string download = download_line("http://site.example/", "GET_TRANSF.php", "012").value();
  const std::string expected =
      "\\VornelInformatica\\Qir\\WGET \"http://site.example/GET_TRANSF.php?CODIEMP=012\" "
      "--output-document=C:\\VornelInformatica\\Temp\\RESPOSTA.TXT --no-cache --no-check-certificate";
  EXPECT_EQ(download, expected + std::string(500 - expected.size(), ' '));
  EXPECT_EQ(download.size(), 500u);
  // The closing piece: 92 characters with the quote and the blank.
  EXPECT_EQ(expected.substr(expected.find("012\"") + 3).size(), 92u);

  const std::string post =
      post_line("\\VornelInformatica\\Qir\\WGET_1_11_4", "C:\\VornelInformatica\\Temp\\RETORNO.TXT",
                "http://site.example/", "WRT_TRANSF.php")
          .value();
  const std::string expected_post =
      "\\VornelInformatica\\Qir\\WGET_1_11_4 --post-file C:\\VornelInformatica\\Temp\\RETORNO.TXT "
      "\"http://site.example/WRT_TRANSF.php\" "
      "--output-document=C:\\VornelInformatica\\Temp\\RESPOSTA.TXT --no-cache --no-check-certificate";
  EXPECT_EQ(post, expected_post + std::string(500 - expected_post.size(), ' '));

  // A code with blanks goes in with its blanks, inside the quoted address.
  EXPECT_NE(download_line("http://h/", "GET_TRANSF.php", "0 2")->find("CODIEMP=0 2\""), std::string::npos);
  // A line that would not fit is not made.
  EXPECT_FALSE(download_line("http://" + std::string(400, 'h') + "/", "GET_TRANSF.php", "012"));
}

TEST(BatchLines, TheBaseAddressFollowsWAmbienteExactly) {
  Settings s;
  s.maker_host = "maker.example";
  s.tornavi_host = "tornavi.example:8080";
  s.valmera_host = "valmera.example";
  struct Case {
    const char* ambiente;
    Edition edition;
    std::string base;
  } cases[] = {
      {"TESTE     ", Edition::kTornavi, "http://maker.example:59000/Fontes_php/Tornavi/"},
      {"TESTE", Edition::kValmera, "http://maker.example:59000/Fontes_php/Valmera/"},
      {"teste     ", Edition::kTornavi, "http://tornavi.example:8080/"},
      {"TESTEX    ", Edition::kTornavi, "http://tornavi.example:8080/"},
      {"OFICIAL   ", Edition::kTornavi, "http://tornavi.example:8080/"},
      {"          ", Edition::kValmera, "http://valmera.example/"},
  };
  for (const Case& c : cases) EXPECT_EQ(base_address(s, c.edition, Field<10>(c.ambiente)), c.base) << c.ambiente;
}

TEST(BatchLines, RequestableCodesHoldLettersDigitsAndBlanks) {
  for (std::string_view ok : {"012", "AB1", " 1 ", "   "}) EXPECT_TRUE(requestable_code(ok)) << ok;
  for (std::string_view bad : {"0\"1", "01&", "01%", "0\n1", "01\xE9", "01|"}) EXPECT_FALSE(requestable_code(bad)) << bad;
}

class SiteExchangeTest : public TransfersTest {};

TEST_F(SiteExchangeTest, DownloadThenPostBackRunInTheirOrder) {
  settings.maker_host = "maker.example";
  common.w_ambiente = "TESTE";
  reply = "xx";
  bool downloaded = false, posted_ok = false;
  in_window([&](testing::ScriptedJob& w) {
    SiteExchange exchange(w, kTransfersExchange);
    downloaded = exchange.download("012");
    write_file(host(places::kTransfersReturn), "L001=...");
    posted_ok = exchange.post();
  });
  EXPECT_TRUE(downloaded);
  EXPECT_TRUE(posted_ok);
  EXPECT_EQ(commands, (std::vector<std::string>{kDelete, kRun, kDelete, kRun}));
  ASSERT_EQ(batch_lines.size(), 2u);
  EXPECT_TRUE(batch_lines[0].starts_with(
      "\\VornelInformatica\\Qir\\WGET \"http://maker.example:59000/Fontes_php/Tornavi/GET_TRANSF.php?CODIEMP=012\""));
  EXPECT_TRUE(batch_lines[1].starts_with(
      "\\VornelInformatica\\Qir\\WGET --post-file C:\\VornelInformatica\\Temp\\RETORNO.TXT "
      "\"http://maker.example:59000/Fontes_php/Tornavi/WRT_TRANSF.php\""));
  EXPECT_EQ(batch_lines[1].size(), 500u);
  EXPECT_EQ(posted, std::vector<std::string>{"L001=..."});
  // COMANDO.BAT keeps the line of the last request.
  EXPECT_EQ(batch_line(), batch_lines[1]);
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(SiteExchangeTest, EditionAPostsWithTheOlderWgetAndTheEntriesDeleteNothingFirst) {
  program.edition = Edition::kValmera;
  in_window([&](testing::ScriptedJob& w) { SiteExchange(w, kTransfersExchange).post(); });
  EXPECT_TRUE(batch_lines.back().starts_with("\\VornelInformatica\\Qir\\WGET_1_11_4 --post-file "));
  commands.clear();
  in_window([&](testing::ScriptedJob& w) { SiteExchange(w, kEntriesExchange).post(); });
  EXPECT_EQ(commands, std::vector<std::string>{kRun});
  EXPECT_TRUE(batch_lines.back().starts_with(
      "\\VornelInformatica\\Qir\\WGET --post-file C:\\VornelInformatica\\Temp\\RETOENT.TXT \"http://127.0.0.1/WRT_ENTRADA.php\""));
}

// A missing temporary folder is made as every folder (its mode from the umask): the
// service's 0002 leaves it open to the group, where the store system and the operator work.
TEST_F(SiteExchangeTest, AMissingTempFolderIsMadeWithTheModeThatTheUmaskLeaves) {
  ASSERT_FALSE(fs::exists(root / "C" / "VornelInformatica"));
  const platform::testing::ScopedUmask service_umask(0002);
  bool downloaded = false;
  in_window([&](testing::ScriptedJob& w) { downloaded = SiteExchange(w, kTransfersExchange).download("012"); });
  EXPECT_TRUE(downloaded);
  for (const fs::path& folder : {root / "C" / "VornelInformatica", root / "C" / "VornelInformatica" / "Temp"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec)
        << folder;
}

// What keeps a reply from being read: each case gives no reply, and one line: a
// diagnostic for wget's exit code, a console line for the others.
TEST_F(SiteExchangeTest, AReplyIsReadOnlyWhenItIsThisRequestsWholeAnswer) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> commands;
    bool diagnostic = false;
  };
  const fs::path batch = host(places::kExchangeBatch);
  const Case cases[] = {
      {"the download ends with exit code 4", [&] { exit_code = 4; }, {kDelete, kRun}, true},
      {"the reply outlives the DEL",
       [&] {
         fs::create_directories(host(places::kExchangeReply) / "x");  // a folder: DEL refuses it
       },
       {kDelete}},
      {"the batch file cannot be written",
       [&] { fs::create_directories(batch); },
       {kDelete}},
      {"the host makes the line too long",
       [&] { settings.tornavi_host = std::string(480, 'h'); },
       {kDelete}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "C");
    fs::create_directories(root / "C");
    exit_code = 0;
    settings.tornavi_host = "127.0.0.1";
    commands.clear();
    front.console_lines.clear();
    front.diagnostic_lines.clear();
    c.arrange();
    bool downloaded = true;
    in_window([&](testing::ScriptedJob& w) { downloaded = SiteExchange(w, kTransfersExchange).download("012"); });
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(front.console_lines.size(), c.diagnostic ? 0u : 1u);
    EXPECT_EQ(front.diagnostic_lines.size(), c.diagnostic ? 1u : 0u);
    if (c.diagnostic) {
      EXPECT_EQ(front.diagnostic_lines[0], "GET_TRANSF.php: o pedido terminou com o retorno 4: a resposta n\xE3o \xE9 lida");
    }
  }
}

// A stop while the request waits for COMANDO.BAT, which another program's run holds (up
// to its command time-out and a margin: a day here, so that a wait that the stop does
// not end outlasts the test): the wait ends, the request is not made and fails as a
// request that the stop kept from starting (return code 9012).
TEST_F(SiteExchangeTest, AStopEndsTheWaitForABatchFileThatAnotherRunHolds) {
  settings.command_timeout = 86400;
  BatchFile other_run(paths, places::kExchangeBatch);
  std::string why;
  ASSERT_TRUE(other_run.write("a line of another program's run", 0, &why)) << why;
  bool downloaded = true;
  in_window([&](testing::ScriptedJob& w) {
    w.runtime().interrupt();
    downloaded = SiteExchange(w, kTransfersExchange).download("012");
  });
  EXPECT_FALSE(downloaded);
  EXPECT_EQ(commands, std::vector<std::string>{kDelete});
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{"GET_TRANSF.php: o pedido terminou com o retorno 9012: a resposta n\xE3o \xE9 lida"});
}

TEST_F(SiteExchangeTest, AFailedPostBackIsReported) {
  exit_code = 8;
  bool ok = true;
  in_window([&](testing::ScriptedJob& w) { ok = SiteExchange(w, kTransfersExchange).post(); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{
                "WRT_TRANSF.php: o envio de C:\\VornelInformatica\\Temp\\RETORNO.TXT terminou com o retorno 8"});
}

}  // namespace
}  // namespace qir::transfers
