// The monitor program runs the catalogue import by its schedule, in virtual time,
// against the site simulator with real wget: the general import at 08:00 and the
// products import at minute 20.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "catalogue/test_support.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "platform/records/page_damage.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
using namespace layouts;
namespace {
namespace fs = std::filesystem;
using namespace catalogue::testing;

// A loopback port where nothing listens: one bound and let go at once.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 9;
}

class CatalogueMonitor : public CatalogueStores {
 protected:
  CatalogueMonitor() : CatalogueStores("265") {
    site_ = std::make_unique<SiteSim>(site_options());
    std::ofstream(settings_file()) << "root = \"" << root.string() << "\"\nvalmera-host = \"" << site_->address()
                                   << "\"\nwget = \"wget\"\n";
  }

  RunResult monitor(const std::string& at, const std::string& duration) {
    return run({bin("MonitorValmeraQIR").string(), "--settings", settings_file().string(), "--at", at, "--for",
                duration});
  }
  fs::path settings_file() const { return scratch.path() / "settings.toml"; }
  std::size_t count(const std::string& file) {
    const std::string out = vnl({"dump", store(file)}).out;
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  }

  std::unique_ptr<SiteSim> site_;
};

TEST_F(CatalogueMonitor, TheGeneralRuleAt0800ImportsEveryKind) {
  std::vector<std::string> records;
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"}) {
    records.push_back(reply_record(table, code_table_body("001", "PRIMEIRO")));
    records.push_back(reply_record(table, code_table_body("002", "SEGUNDO")));
  }
  for (int i = 1; i <= 50; ++i)
    records.push_back(reply_record("PRODUTO", product_body(fmt::format("{:06}", i), fmt::format("PRODUTO {}", i))));
  records.push_back(reply_record("CLIENTE", customer_body("000201", "12345678901", "MARIA DA SILVA")));
  records.push_back(reply_record("CLIENTE", customer_body("000202", "98765432100", "JOAO PEREIRA")));
  records.push_back(reply_record("FORNECE", supplier_body("000301", "11222333000181", "DISTRIBUIDORA VALE")));
  records.push_back(reply_record("TABECFO", cfop_body("5102", "VENDA DE MERCADORIA")));
  records.push_back(reply_record("TABENCM", ncm_body("12345678  ", "CAFE")));
  records.push_back(reply_record("TABENCU", state_body("12345678  ", "SP", "012,500")));
  serve("GET_SITE_GERAL_265.txt", reply(records));
  serve("GET_SITE_PRODUTOS_265.txt", reply({}));

  const RunResult r = monitor("2026-03-02T07:59:30", "2m");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto requests = site_->requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "000002 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=265 200"),
            requests.end())
      << r.out;
  EXPECT_EQ(requests.front(), "000001 GET /GET_SITE.php?TIPO=PRODUTOS&CODIEMP=265 200");
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"})
    EXPECT_EQ(count(table), 2u) << table;
  EXPECT_EQ(count("PRODUTO"), 50u);
  EXPECT_EQ(count("CLIENTE"), 2u);
  EXPECT_EQ(count("FORNECE"), 1u);
  EXPECT_EQ(count("TABECFO"), 1u);
  EXPECT_EQ(tabencm::state_percred(get("TABENCM", "12345678"), "SP"), "012500");
  EXPECT_EQ(produto::kProCodcopia1.in(std::string_view(get("PRODUTO", "000050"))), "000050");
  EXPECT_EQ(r.out.find("*****"), std::string::npos) << r.out;
}

// A download that fails makes no console line: one diagnostic on standard error names
// wget's exit code and what it means; nothing of wget's own output reaches either.
TEST_F(CatalogueMonitor, AFailedDownloadIsOneDiagnosticWithWgetsExitCode) {
  std::ofstream(settings_file()) << "root = \"" << root.string() << "\"\nvalmera-host = \"127.0.0.1:" << closed_port()
                                 << "\"\nwget = \"wget\"\n";
  const RunResult r = run({bin("MonitorValmeraQIR").string(), "--settings", settings_file().string(), "--job",
                           "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 4: FALHA DE REDE) *****\n");
  EXPECT_EQ(count("PRODUTO"), 0u);
}

// A products import over a PRODUTO.VNL whose free-page table is damaged, or that lists
// a live page of its records as free (a change would take it and write over its
// records): the monitor does not end by a signal, names the file as damaged, and writes
// nothing to it; the import's other store files stay as they were.
TEST_F(CatalogueMonitor, AnImportOverADamagedProductFileSaysSoAndWritesNothing) {
  std::string filled, changed;
  for (int i = 1; i <= 2000; ++i) {
    filled += stored_product(fmt::format("{:06}", i), fmt::format("PRODUTO {}", i)) + "\n";
    if (i % 3 == 0) changed += stored_product(fmt::format("{:06}", i), fmt::format("PRODUTO MUDADO {}", i)) + "\n";
  }
  ASSERT_EQ(vnl({"put", store("PRODUTO")}, filled).exit_code, 0);
  ASSERT_EQ(vnl({"put", store("PRODUTO"), "--rewrite"}, changed).exit_code, 0);  // the free-page table gets lists
  const std::string whole = read_file(store("PRODUTO"));
  std::vector<std::string> records;
  for (int i = 1500; i <= 2500; ++i)
    records.push_back(reply_record("PRODUTO", product_body(fmt::format("{:06}", i), fmt::format("IMPORTADO {}", i))));
  serve("GET_SITE_PRODUTOS_265.txt", reply(records));
  for (const char* damage : {"the first list's count changed", "a live records page listed as free"}) {
    SCOPED_TRACE(damage);
    fs::remove(store("PRODUTO"));
    platform::testing::write_file(store("PRODUTO"), whole);
    records::testing::page_damage(damage).apply(store("PRODUTO"));
    const std::string damaged = read_file(store("PRODUTO"));
    const RunResult r = run({bin("MonitorValmeraQIR").string(), "--settings", settings_file().string(), "--job",
                             "01-IMPORTAR", "--set", "W-CHAMADA=PRODUTOS"});
    EXPECT_LT(r.exit_code, 128) << "ended by signal " << r.exit_code - 128 << ": " << r.err;
    EXPECT_NE(r.err.find(store("PRODUTO") + ": damaged store file: "), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(store("PRODUTO")) == damaged) << "the damaged file was written";
    EXPECT_NE(r.out, "") << "the import said nothing of the file it could not change";
  }
}

TEST_F(CatalogueMonitor, TheProductsImportAtMinute20KeepsTheStockPutByTheStore) {
  const std::string stored = stored_product("000101", "CAFE ANTIGO");
  ASSERT_EQ(vnl({"put", store("PRODUTO")}, stored + "\n").exit_code, 0);
  serve("GET_SITE_PRODUTOS_265.txt",
        reply({reply_record("PRODUTO", product_body("000101", "CAFE NOVO", "12345678", "0000013,90"))}));

  const RunResult r = monitor("2026-03-02T08:19:30", "2m");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(site_->requests().front(), "000001 GET /GET_SITE.php?TIPO=PRODUTOS&CODIEMP=265 200");
  const std::string now = get("PRODUTO", "000101");
  EXPECT_EQ(produto::kProDescr1.in(std::string_view(now)), padded("CAFE NOVO", 40));
  EXPECT_EQ(produto::kProPreco.in(std::string_view(now)), "00000139000");
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(now)), "0000125000@");
}

// The command runner's own lines are diagnostics: they reach standard error, not the
// console, as the text they are ("não", "após"), never as UTF-8 bytes read as
// Windows-1252 ("nÃ£o", "apÃ³s").
TEST_F(CatalogueMonitor, TheCommandRunnersLinesReachStandardErrorUnchanged) {
  SiteSim stalled(site_options({"--stall", "1:120"}));
  serve("GET_SITE_GERAL_265.txt", reply({}));
  struct Case {
    const char* what;
    std::string settings;
    std::string line;  // the runner's line, as standard error shows it
  } cases[] = {
      {"a wget that cannot be started",
       fmt::format("root = \"{}\"\nvalmera-host = \"{}\"\nwget = \"/nenhum/wget\"\n", root.string(),
                   site_->address()),
       "CMD.EXE: não foi possível iniciar /nenhum/wget em "},
      {"a download stopped after its time-out",
       fmt::format("root = \"{}\"\nvalmera-host = \"{}\"\ncommand-timeout = 1\n", root.string(),
                   stalled.address()),
       "CMD.EXE: comando interrompido após 1 segundos: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(settings_file()) << c.settings;
    const RunResult r = run({bin("MonitorValmeraQIR").string(), "--settings", settings_file().string(), "--job",
                             "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(("\n" + r.err).find("\n" + c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ã"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("CMD.EXE"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace qir::e2e
