// The monitors' scheduled upload end to end: the monitor program in virtual time, its
// schedule opening the real upload job, real wget and the site simulator on loopback.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

class UploadSchedule : public ::testing::Test {
 protected:
  UploadSchedule() {
    fs::create_directories(outbox());
    fs::create_directories(dir_.path() / "posts");
  }

  fs::path root() const { return dir_.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }

  // A client's own server at a free port of 127.0.0.1; the settings point both
  // editions' own servers at it, and the maker's server at an address where nothing listens.
  void start_site(std::vector<std::string> flags = {}) {
    SiteSimOptions o;
    o.posts = dir_.path() / "posts";
    o.host = "127.0.0.1";
    o.flags = std::move(flags);
    site_ = std::make_unique<SiteSim>(o);
    std::ofstream(settings()) << fmt::format(
        "root = \"root\"\nwget = \"wget\"\ncommand-timeout = 30\nmaker-host = \"127.0.0.254\"\n"
        "valmera-host = \"{0}\"\ntornavi-host = \"{0}\"\n",
        site_->address());
  }
  fs::path settings() const { return dir_.path() / "settings.toml"; }

  // `n` outbox files named by date and time, written in reverse name order.
  std::vector<std::string> add_outbox_files(int n) {
    std::vector<std::string> contents(n);
    for (int i = n - 1; i >= 0; --i) {
      contents[i] = fmt::format("L001=VENDAS|{:06}|20260302|265|&L002=VENDAS|{:06}|x;|&", i, i + 100);
      std::ofstream(outbox() / fmt::format("20260302{:08}.txt", 7450000 + i), std::ios::binary) << contents[i];
    }
    return contents;
  }
  std::vector<std::string> left() const { return platform::testing::file_names(outbox()); }
  std::vector<std::string> bodies() const { return site_->posted("WRT_BANCO"); }
  RunResult run_monitor(const std::string& program, const std::string& at, const std::string& for_) {
    return run({bin(program).string(), "--settings", settings().string(), "--at", at, "--for", for_});
  }

  ScratchFolder dir_;
  std::unique_ptr<SiteSim> site_;
};

// Edition A at 08:10: the sales export, then the upload of the first eight files in name
// order to the own server's root; the batch folder does not exist beforehand.
TEST_F(UploadSchedule, EditionAUploadsEightAfterTheSalesExport) {
  start_site();
  const auto contents = add_outbox_files(12);
  const auto r = run_monitor("MonitorValmeraQIR", "2026-03-02T08:09:00", "61s");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("08:10 - Transmitir p/ nuvem ..."), std::string::npos) << r.out;
  EXPECT_EQ(bodies(), std::vector<std::string>(contents.begin(), contents.begin() + 8));
  for (const auto& line : site_->requests()) EXPECT_TRUE(line.ends_with(" POST /WRT_BANCO.php 200")) << line;
  EXPECT_EQ(left(), (std::vector<std::string>{"2026030207450008.txt", "2026030207450009.txt", "2026030207450010.txt",
                                              "2026030207450011.txt"}));
  const std::string batch = read_file(root() / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat");
  EXPECT_EQ(batch.substr(0, 99),
            "\\VornelInformatica\\Qir\\WGET_1_11_4 --post-file \\VornelInformatica\\Sincronizar\\2026030207450007.txt ");
  EXPECT_EQ(batch.size(), 1001u);
}

// Edition B at 12:30: ten files through its own batch file; one answered with an error stays.
TEST_F(UploadSchedule, EditionBUploadsTenAndKeepsTheOneThatFailed) {
  start_site({"--fail-body", "|000003|"});
  const auto contents = add_outbox_files(12);
  const auto r = run_monitor("MonitorTornaviQIR", "2026-03-02T12:29:00", "61s");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> sent(contents.begin(), contents.begin() + 10);
  sent.erase(sent.begin() + 3);
  EXPECT_EQ(bodies(), sent);
  EXPECT_EQ(left(), (std::vector<std::string>{"2026030207450003.txt", "2026030207450010.txt", "2026030207450011.txt"}));
  EXPECT_TRUE(fs::exists(root() / "C" / "VornelInformatica" / "Temp" / "036_QIRTXT.bat"));
  EXPECT_FALSE(fs::exists(root() / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat"));
}

// With no server answering, every upload fails and every file stays for a later run.
TEST_F(UploadSchedule, NothingIsDeletedWhenTheServerDoesNotAnswer) {
  start_site({"--fail", "1", "--fail", "2", "--fail", "3"});
  add_outbox_files(3);
  const auto r = run_monitor("MonitorValmeraQIR", "2026-03-02T08:09:00", "61s");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(left().size(), 3u);
  EXPECT_EQ(site_->requests().size(), 3u);
}

// The upload window opened on its own with "TESTE" in W-AMBIENTE: the maker's server at
// port 59000, below /Fontes_php/Valmera/.
TEST_F(UploadSchedule, TheJobOpenedAloneUnderTesteGoesToTheMakersServer) {
  SiteSimOptions o;
  o.posts = dir_.path() / "posts";
  site_ = std::make_unique<SiteSim>(o);  // port 59000 of a loopback address of its own
  std::ofstream(settings()) << fmt::format("root = \"root\"\nwget = \"wget\"\nmaker-host = \"{}\"\n", site_->host());
  const auto contents = add_outbox_files(2);
  const auto r = run({bin("MonitorValmeraQIR").string(), "--settings", settings().string(), "--job", "03-ENVIAR",
                      "--set", "W-AMBIENTE=TESTE"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bodies(), contents);
  EXPECT_EQ(site_->requests(), (std::vector<std::string>{"000001 POST /Fontes_php/Valmera/WRT_BANCO.php 200",
                                                         "000002 POST /Fontes_php/Valmera/WRT_BANCO.php 200"}));
  EXPECT_TRUE(left().empty());
}

// The uploader program's 02-ENVIAR, opened by hand: whatever W-AMBIENTE holds, the
// maker's server below /Fontes_php/Valmera/; at most 100 files, each announced on the
// console as its six-digit position, ": " and the name.
TEST_F(UploadSchedule, TheUploaderSendsAHundredToTheMakersServerWithItsConsoleLines) {
  SiteSimOptions o;
  o.posts = dir_.path() / "posts";
  site_ = std::make_unique<SiteSim>(o);
  std::ofstream(settings()) << fmt::format("root = \"root\"\nwget = \"wget\"\nmaker-host = \"{}\"\n", site_->host());
  const auto contents = add_outbox_files(103);
  const auto r = run({bin("QirNuvemSubir").string(), "--settings", settings().string(), "--job", "02-ENVIAR",
                      "--set", "W-AMBIENTE=OFICIAL"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += fmt::format("{:06}: 20260302{:08}.txt\n", i + 1, 7450000 + i);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(bodies(), std::vector<std::string>(contents.begin(), contents.begin() + 100));
  for (const auto& line : site_->requests())
    EXPECT_TRUE(line.ends_with(" POST /Fontes_php/Valmera/WRT_BANCO.php 200")) << line;
  EXPECT_EQ(left(), (std::vector<std::string>{"2026030207450100.txt", "2026030207450101.txt", "2026030207450102.txt"}));
}

}  // namespace
}  // namespace qir::e2e
