// The site simulator, exercised with real wget as the programs call it.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

using platform::testing::write_file;

// Each test gets its own scratch folder holding a replies and a posts folder; every simulator a
// test builds through options() serves from the first and stores what it receives in the second.
class SiteSimTest : public ::testing::Test {
 protected:
  // Both folders are created before any simulator starts, because options() points every simulator
  // at them.
  SiteSimTest() {
    fs::create_directories(replies());
    fs::create_directories(posts());
  }
  fs::path replies() const { return dir_.path() / "replies"; }
  // A simulator on 127.0.0.1 at any free port (or, with host "", at port 59000 of a
  // loopback address of its own), keeping its posts in `posts_folder`.
  SiteSimOptions options(std::vector<std::string> flags = {}, std::string host = "127.0.0.1",
                         fs::path posts_folder = {}) const {
    SiteSimOptions o;
    o.replies = replies();
    // An empty `posts_folder` means the shared posts folder; passing a subfolder lets two
    // simulators in one test keep their bodies apart.
    o.posts = posts_folder.empty() ? posts() : posts_folder;
    o.host = std::move(host);
    o.flags = std::move(flags);
    return o;
  }
  fs::path posts() const { return dir_.path() / "posts"; }

  // wget as the upload job runs it, with a time-out and tries of our choosing.
  RunResult post(const SiteSim& site, const std::string& path, const fs::path& file, const char* tries = "1",
                 const char* timeout = "5") {
    // wget is found through PATH by /usr/bin/env, its reply lands in WGET.TXT, `-t` sets the tries
    // and `-T` the time-out in seconds; the result carries wget's exit code, where 0 is success, 4
    // a network failure and 8 an error answer from the server.
    return run({"/usr/bin/env", "wget", "-q", "--post-file=" + file.string(), "http://" + site.address() + path,
                "--output-document=" + (dir_.path() / "WGET.TXT").string(), "-t", tries, "-T", timeout,
                "--no-cache", "--no-check-certificate"});
  }
  // A download makes a single try and writes the reply to ARQRES.TXT, which the caller reads back.
  RunResult get(const SiteSim& site, const std::string& path_and_query) {
    return run({"/usr/bin/env", "wget", "-q", "http://" + site.address() + path_and_query,
                "--output-document=" + (dir_.path() / "ARQRES.TXT").string(), "-t", "1"});
  }

  ScratchFolder dir_;
};

TEST_F(SiteSimTest, KeepsEveryPostedBodyByteForByteAtEveryMountPoint) {
  std::string bytes;
  // Every byte value from 0 to 255, NUL and high bytes included, so any altering of the body would
  // show.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  write_file(dir_.path() / "out.txt", bytes + "L001=VENDAS|&");
  SiteSim site(options());
  const std::vector<std::pair<std::string, std::string>> posts_made = {
      {"/WRT_BANCO.php", "WRT_BANCO"},
      {"/Fontes_php/Valmera/WRT_BANCO.php", "WRT_BANCO"},
      {"/Fontes_php/Tornavi/WRT_TRANSF.php", "WRT_TRANSF"},
      {"/WRT_ENTRADA.php", "WRT_ENTRADA"},
  };
  // ASSERT stops the test at the first failed post, so the index-by-index checks below never
  // compare against a shorter list.
  for (const auto& [path, endpoint] : posts_made) ASSERT_EQ(post(site, path, dir_.path() / "out.txt").exit_code, 0);
  const auto bodies = site.bodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // A stored body is named by its six-digit sequence number and the endpoint; the "00000" prefix
    // plus one digit holds only while there are fewer than ten posts.
    EXPECT_EQ(bodies[i].filename().string(), "00000" + std::to_string(i + 1) + "-" + posts_made[i].second + ".body");
    EXPECT_EQ(read_file(bodies[i]), bytes + "L001=VENDAS|&");
  }
  EXPECT_EQ(site.requests(), (std::vector<std::string>{"000001 POST /WRT_BANCO.php 200",
                                                       "000002 POST /Fontes_php/Valmera/WRT_BANCO.php 200",
                                                       "000003 POST /Fontes_php/Tornavi/WRT_TRANSF.php 200",
                                                       "000004 POST /WRT_ENTRADA.php 200"}));
}

// A whole outbox file (500 lines, about 36 KB, Windows-1252 bytes among them), posted as
// the upload job posts it: the site keeps it byte for byte.
TEST_F(SiteSimTest, KeepsAWholeOutboxFileOfFiveHundredLinesByteForByte) {
  std::string file;
  for (int i = 1; i <= 500; ++i)
    file += fmt::format("L{:03}=VENDAS|0000{:06}|20260302|CAL\xC7" "ADO \xC9TICO N\xBA {:03}|0000012,50|0001|&\r\n",
                        i % 1000, 100000 + i, i);
  // The file must pass 32 KiB, so that this checks a body beyond that size.
  ASSERT_GT(file.size(), 32u * 1024);
  write_file(dir_.path() / "20260302080000.txt", file);
  SiteSim site(options());
  ASSERT_EQ(post(site, "/Fontes_php/Valmera/WRT_BANCO.php", dir_.path() / "20260302080000.txt").exit_code, 0);
  EXPECT_EQ(site.posted("WRT_BANCO"), std::vector<std::string>{file});
  EXPECT_EQ(site.requests(), std::vector<std::string>{"000001 POST /Fontes_php/Valmera/WRT_BANCO.php 200"});
}

TEST_F(SiteSimTest, AnswersDownloadsFromReplyFiles) {
  // Reply files are chosen by name: with TIPO=GERAL, CODIEMP 265 has its own file while 001 falls
  // back to the general one; GET_TRANSF has only the 036 file, so 999 is answered 404.
  write_file(replies() / "GET_SITE_GERAL.txt", "geral");
  write_file(replies() / "GET_SITE_GERAL_265.txt", "geral 265");
  write_file(replies() / "GET_SITE_PRODUTOS.txt", "produtos");
  write_file(replies() / "GET_TRANSF_036.txt", "transf 036");
  write_file(replies() / "GET_ENTRADA.txt", "entrada");
  SiteSim site(options());
  struct Case {
    const char* query;
    int exit_code;
    const char* reply;
  } cases[] = {
      {"/GET_SITE.php?TIPO=GERAL&CODIEMP=265", 0, "geral 265"},
      {"/GET_SITE.php?TIPO=GERAL&CODIEMP=001", 0, "geral"},
      {"/Fontes_php/Valmera/GET_SITE.php?TIPO=PRODUTOS&CODIEMP=265", 0, "produtos"},
      {"/Fontes_php/Tornavi/GET_TRANSF.php?CODIEMP=036", 0, "transf 036"},
      {"/GET_TRANSF.php?CODIEMP=999", 8, ""},
      {"/GET_ENTRADA.php?CODIEMP=036", 0, "entrada"},
      {"/GET_SITE.php?TIPO=OUTRO&CODIEMP=265", 8, ""},
      {"/GET_SITE.php?TIPO=GERAL&CODIEMP=../GET_SITE_GERAL_265", 0, "geral"},
      {"/Fontes_php/Outro/GET_SITE.php?TIPO=GERAL", 8, ""},
  };
  for (const auto& c : cases) {
    // The old reply is removed first, so that a failed request cannot leave an earlier reply to be
    // read as its own.
    fs::remove(dir_.path() / "ARQRES.TXT");
    EXPECT_EQ(get(site, c.query).exit_code, c.exit_code) << c.query;
    if (c.exit_code == 0) {
      EXPECT_EQ(read_file(dir_.path() / "ARQRES.TXT"), c.reply) << c.query;
    }
  }
  const auto log = site.requests();
  // Each request is logged exactly once, the failed ones included.
  ASSERT_EQ(log.size(), std::size(cases));
  EXPECT_EQ(log[0], "000001 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=265 200");
  EXPECT_EQ(log[4], "000005 GET /GET_TRANSF.php?CODIEMP=999 404");
}

TEST_F(SiteSimTest, FailsTheRequestsItIsToldTo) {
  write_file(dir_.path() / "a.txt", "A");
  write_file(dir_.path() / "b.txt", "B-MARK");
  // "2:503" makes request 2 answer 503, and "--fail-body MARK" makes any body containing MARK
  // answer 500, as log entries 2 and 3 show.
  SiteSim site(options({"--fail", "2:503", "--fail-body", "MARK"}));
  EXPECT_EQ(post(site, "/WRT_BANCO.php", dir_.path() / "a.txt").exit_code, 0);
  EXPECT_EQ(post(site, "/WRT_BANCO.php", dir_.path() / "a.txt").exit_code, 8);
  EXPECT_EQ(post(site, "/WRT_BANCO.php", dir_.path() / "b.txt", "2").exit_code, 8);
  EXPECT_EQ(post(site, "/WRT_BANCO.php", dir_.path() / "a.txt").exit_code, 0);
  const auto log = site.requests();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1], "000002 POST /WRT_BANCO.php 503");
  EXPECT_EQ(log[2], "000003 POST /WRT_BANCO.php 500");
  // The last entry is numbered from the log's size because wget may retry the rejected b.txt post;
  // only the first and last posts are kept as bodies.
  EXPECT_EQ(log.back(), "00000" + std::to_string(log.size()) + " POST /WRT_BANCO.php 200");
  ASSERT_EQ(site.bodies().size(), 2u);
}

TEST_F(SiteSimTest, StallsARequestPastWgetsTimeOutAndStillStopsAtOnce) {
  write_file(dir_.path() / "a.txt", "A");
  // Request 1 is held for 600 seconds, while wget, with one try and a 1-second time-out, gives up
  // and exits 4.
  SiteSim site(options({"--stall", "1:600"}));
  EXPECT_EQ(post(site, "/WRT_BANCO.php", dir_.path() / "a.txt", "1", "1").exit_code, 4);  // network failure
  EXPECT_TRUE(site.bodies().empty());
  // The destructor stops the simulator while request 1 still waits; the test ending
  // at all shows that the stall does not hold the stop.
}

TEST_F(SiteSimTest, SeveralRunAtOnceOnPort59000OfTheirOwnLoopbackAddresses) {
  fs::create_directories(posts() / "two");
  // Host "" gives each simulator a loopback address of its own, so both can listen on port 59000
  // together.
  SiteSim one(options({}, ""));
  SiteSim two(options({}, "", posts() / "two"));
  EXPECT_EQ(one.port(), 59000);
  EXPECT_EQ(two.port(), 59000);
  EXPECT_NE(one.host(), two.host());
  write_file(dir_.path() / "a.txt", "A");
  EXPECT_EQ(post(two, "/Fontes_php/Valmera/WRT_BANCO.php", dir_.path() / "a.txt").exit_code, 0);
  // The post went to `two` only, and `one` keeps nothing.
  EXPECT_TRUE(one.bodies().empty());
  EXPECT_EQ(two.bodies().size(), 1u);
}

}  // namespace
}  // namespace qir::e2e
