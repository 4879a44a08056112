// Two programs on one root: a monitor of edition B and the uploader, each with its own
// upload job over the one outbox folder, and sales exports run by hand beside the
// monitor's, against the site simulator through real wget.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/records/test_support.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

class OneRoot : public ::testing::Test {
 protected:
  OneRoot() {
    fs::create_directories(outbox());
    fs::create_directories(posts());
    fs::create_directories(replies());
  }
  fs::path root() const { return dir_.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  fs::path posts() const { return dir_.path() / "posts"; }
  fs::path replies() const { return dir_.path() / "replies"; }
  // The site at port 59000 of a loopback address of its own: the maker's server, which
  // the uploader always posts to, and edition B under W-AMBIENTE "TESTE".
  SiteSimOptions site_options(std::vector<std::string> flags = {}) const {
    return {replies(), posts(), "", 0, std::move(flags)};
  }
  fs::path settings(const SiteSim& site) const {
    const fs::path file = dir_.path() / "settings.toml";
    platform::testing::write_file(file, fmt::format("root = \"root\"\nwget = \"wget\"\ncommand-timeout = 60\n"
                                                    "maker-host = \"{0}\"\ntornavi-host = \"{0}\"\n",
                                                    site.host()));
    return file;
  }

  ScratchFolder dir_;
};

// The uploader's ENVIAR and the monitor's 03-ENVIAR at once: the site holds the
// uploader's first post a while, and the monitor's upload, started meanwhile, leaves
// that file to it. Every outbox file reaches the site once, and the outbox ends empty.
TEST_F(OneRoot, TwoUploadsAtOncePostEachOutboxFileOnce) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(fmt::format("L001=VENDAS|{:06}|20240229|265|00000025000|000000833|000001000|&", 100 + i));
    platform::testing::write_file(outbox() / fmt::format("20240301081000{:02}.txt", i), files.back());
  }
  SiteSim site(site_options({"--stall", "1:4"}));
  const fs::path s = settings(site);
  records::testing::Child uploader(
      std::vector<std::string>{bin("QirNuvemSubir").string(), "--settings", s.string(), "--job", "02-ENVIAR"});
  ASSERT_EQ(uploader.line(), "000001: 2024030108100000.txt");  // its post is held at the site
  const auto monitor = run({bin("MonitorTornaviQIR").string(), "--settings", s.string(), "--job", "03-ENVIAR", "--set",
                            "W-AMBIENTE=TESTE"});
  EXPECT_EQ(monitor.exit_code, 0) << monitor.err;
  EXPECT_EQ(monitor.out, "");
  EXPECT_EQ(uploader.wait(), 0);
  std::vector<std::string> received = site.posted("WRT_BANCO");
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, files);
  EXPECT_TRUE(platform::testing::file_names(outbox()).empty());
}

}  // namespace
}  // namespace qir::e2e
