// The edition B monitor runs the goods entries by its schedule, in virtual time, against
// the site simulator with real wget: header, items, stock and history in the store files,
// the acknowledgement posted byte for byte.
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/produto.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "transfers/testing.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

// Fixture for store 265 with empty user, history, header and item stores, one product 000123 with
// a stock below zero, and a site simulator that the monitor reaches through real wget.
class EntriesMonitor : public CatalogueStores {
 protected:
  // Each site flag goes to the simulator unchanged. As the derived fixtures use it, "--fail
  // N:code" makes the Nth request answer with that HTTP status.
  explicit EntriesMonitor(std::vector<std::string> site_flags = {}) : CatalogueStores("265") {
    for (const char* name : {"USUARIO", "HISTMOV", "MOVIMEN", "MOVITEM"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name}).exit_code, 0);
    std::string product = layouts::produto::layout().initial;
    layouts::produto::kProCodigo.copy(product, "000123");
    layouts::produto::kProDescr1.put(product, "PARAFUSO");
    layouts::produto::kProUnidade.put(product, "UN");
    // The last character holds the sign. "0000003000P" reads as -3.000, which is why the positive
    // results below end in '@'.
    layouts::produto::kProEstoque.copy(product, "0000003000P");
    EXPECT_EQ(vnl({"put", store("PRODUTO")}, product + "\n").exit_code, 0);
    site_ = std::make_unique<SiteSim>(site_options(std::move(site_flags)));
    // Written after the simulator starts, because the settings need its address. "wget" is looked
    // up on the PATH.
    std::ofstream(settings_file()) << "root = \"" << root.string() << "\"\ntornavi-host = \"" << site_->address()
                                   << "\"\nwget = \"wget\"\n";
  }

  // Runs the monitor on its schedule in virtual time, from `at` for `duration`. Starting at
  // 09:59:30 for one minute crosses 10:00, so the entries and then the transfers run once.
  RunResult monitor(const std::string& at, const std::string& duration) {
    return run({bin("MonitorTornaviQIR").string(), "--settings", settings_file().string(), "--at", at, "--for",
                duration});
  }
  // Runs only job 04-ENTRADAS, once, with the reference date set by hand instead of taken from the
  // schedule.
  RunResult entries_job() {
    return run({bin("MonitorTornaviQIR").string(), "--settings", settings_file().string(), "--job", "04-ENTRADAS",
                "--at", "2026-03-02T10:00:00", "--set", "W-DATREF=02032026"});
  }
  fs::path settings_file() const { return scratch.path() / "settings.toml"; }
  // Splits the dump into lines. A last piece with no line end is dropped, so an empty store gives
  // an empty vector.
  std::vector<std::string> dump(const std::string& file) {
    std::vector<std::string> lines;
    std::string out = vnl({"dump", store(file)}).out;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(out.substr(at, end - at));
    return lines;
  }

  std::unique_ptr<SiteSim> site_;
};

TEST_F(EntriesMonitor, At1000TheEntriesAreBookedAndAcknowledgedBeforeTheTransfers) {
  // Two entries for product 000123: 10 with a decimal comma and 2.5 with a decimal point, as the
  // stock check below shows.
  serve("GET_ENTRADA_265.txt", "\r\n\nENTRADA:0000000001012345678001000123000001" "0,000"
                               "\nENTRADA:0000000002012345678002000123000000" "2.500\nFIM_FIM|");
  const RunResult r = monitor("2026-03-02T09:59:30", "1m");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // Both entries are acknowledged in a single post body, in the order they arrived.
  EXPECT_EQ(site_->posted("WRT_ENTRADA"), std::vector<std::string>{"L001=0000000001|&L002=0000000002|&"});
  const auto requests = site_->requests();
  ASSERT_GE(requests.size(), 2u);
  // The simulator logs each request with a running number and the status it answered.
  EXPECT_EQ(requests[0], "000001 GET /GET_ENTRADA.php?CODIEMP=265 200");
  EXPECT_NE(requests[1].find("POST /WRT_ENTRADA.php"), std::string::npos) << requests[1];

  const auto headers = dump("MOVIMEN");
  ASSERT_EQ(headers.size(), 1u);
  // The header's first 19 characters are its key followed by the run's day as DDMMYYYY.
  EXPECT_EQ(headers[0].substr(0, 19), "1031234567802032026");
  const auto items = dump("MOVITEM");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(layouts::movitem::kMviQtd.at.in(items[0]), "00000100000");
  EXPECT_EQ(layouts::movitem::kMviQtd.at.in(items[1]), "00000025000");
  EXPECT_EQ(layouts::produto::kProEstoque.in(std::string_view(get("PRODUTO", "000123"))), "0000009500@");  // -3 + 10 + 2.5
  const auto history = dump("HISTMOV");
  ASSERT_EQ(history.size(), 2u);
  // The history key is the product, the date and time of the run, and a final digit that separates
  // the two movements made in the same second.
  EXPECT_EQ(history[0].substr(0, 21), "000123202603021000000");
  EXPECT_EQ(history[1].substr(0, 21), "000123202603021000001");

  // The entries come first, the transfers after them.
  const auto entries = r.out.find("Entradas"), transfers = r.out.find("05-TRANSFERENCIAS");
  EXPECT_NE(entries, std::string::npos) << r.out;
  EXPECT_LT(entries, transfers) << r.out;
}

// The site fails the first post-back: the next run books nothing again and acknowledges
// both entries.
class EntriesPostFails : public EntriesMonitor {
 protected:
  // The second request, the post-back, answers 500.
  EntriesPostFails() : EntriesMonitor({"--fail", "2:500"}) {}
};

TEST_F(EntriesPostFails, TheNextRunAcknowledgesWithoutRaisingTheStockAgain) {
  serve("GET_ENTRADA_265.txt", "\r\n\nENTRADA:0000000001012345678001000123000001" "0,000"
                               "\nENTRADA:0000000002012345678002000123000000" "2.500\nFIM_FIM|");
  const RunResult first = entries_job();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The failed post-back is said on standard error, not on the console.
  EXPECT_NE(first.err.find("WRT_ENTRADA.php: o envio de C:\\VornelInformatica\\Temp\\RETOENT.TXT terminou com o retorno 8"),
            std::string::npos)
      << first.err;
  // The monitor's standard output is the console, so the failure must not appear there.
  EXPECT_EQ(first.out.find("WRT_ENTRADA.php"), std::string::npos) << first.out;
  const RunResult second = entries_job();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const auto requests = site_->requests();
  // The four requests are the first run's download and failed post, then the second run's download
  // and successful post.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].find("POST /WRT_ENTRADA.php 500"), std::string::npos) << requests[1];
  EXPECT_NE(requests[3].find("POST /WRT_ENTRADA.php 200"), std::string::npos) << requests[3];
  const auto posted = site_->posted("WRT_ENTRADA");
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), "L001=0000000001|&L002=0000000002|&");
  // The stock is raised once only (-3 + 10 + 2.5), so the second run acknowledged the entries
  // without booking them again.
  EXPECT_EQ(layouts::produto::kProEstoque.in(std::string_view(get("PRODUTO", "000123"))), "0000009500@");
  EXPECT_EQ(dump("HISTMOV").size(), 2u);
  EXPECT_EQ(dump("MOVITEM").size(), 2u);
}

// 10:00 runs the entries, then the transfers. The entries' post-back leaves the site's
// answer in RESPOSTA.TXT, here one that reads as a transfers reply; the transfers'
// download then fails, and the transfers book nothing of that answer.
class TransfersAfterEntries : public EntriesMonitor {
 protected:
  // The third request, the transfers download, answers 500.
  TransfersAfterEntries() : EntriesMonitor({"--fail", "3:500"}) {
    for (const char* name : {"NOTAFIS", "NOTAITE"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name}).exit_code, 0);
    // The parameter record with what the transfers need too (the notices' sender).
    for (const auto& e : fs::directory_iterator(arquivos()))
      if (e.path().filename().string().starts_with("PARAMET.")) fs::remove(e.path());
    // The parameter store is rebuilt so that it holds only the record for 265, which the transfers
    // need.
    EXPECT_EQ(vnl({"create", store("PARAMET"), "--layout", "PARAMET"}).exit_code, 0);
    EXPECT_EQ(vnl({"put", store("PARAMET")}, transfers::testing::parameter("265") + "\n").exit_code, 0);
  }
};

TEST_F(TransfersAfterEntries, TheTransfersDownloadNeverReadsTheEntriesPostBackAnswer) {
  serve("GET_ENTRADA_265.txt", "\r\n\nENTRADA:0000000001012345678001000123000001" "0,000\nFIM_FIM|");
  // A post-back answer shaped like a transfers reply, carrying the marker 0000009999 so that any
  // leak into the transfers can be seen.
  serve("WRT_ENTRADA.txt", "xx\n        0000009999000123" "0000001,000" "000456\nFIM_FIM|");
  const RunResult r = monitor("2026-03-02T09:59:30", "1m");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto requests = site_->requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], "000001 GET /GET_ENTRADA.php?CODIEMP=265 200");
  EXPECT_EQ(requests[1], "000002 POST /WRT_ENTRADA.php 200");
  EXPECT_EQ(requests[2], "000003 GET /GET_TRANSF.php?CODIEMP=265 500");
  EXPECT_EQ(site_->posted("WRT_ENTRADA"), std::vector<std::string>{"L001=0000000001|&"});
  EXPECT_TRUE(dump("NOTAITE").empty());
  EXPECT_TRUE(dump("NOTAFIS").empty());
  // No transfers post-back may carry the marker from the entries' answer.
  for (const std::string& body : site_->posted("WRT_TRANSF")) EXPECT_EQ(body.find("0000009999"), std::string::npos);
  // Only the single entry is booked, so the stock is -3 + 10.
  EXPECT_EQ(layouts::produto::kProEstoque.in(std::string_view(get("PRODUTO", "000123"))), "0000007000@");  // -3 + 10
  EXPECT_EQ(dump("HISTMOV").size(), 1u);
}

}  // namespace
}  // namespace qir::e2e
