// What each job writes to the console when it fails, as the real programs print it:
// standard output holds the system's own lines and nothing else, line by line, and our
// diagnostics (which file did not open, which upload failed, and why) go to standard
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "layouts/layout_list.h"
#include "layouts/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {

namespace fs = std::filesystem;

// The lines of `text`, each without its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

enum class Site { kNone, kFailsAll, kFailsMarked };

constexpr const char* kOpenFailure = "***** ERRO NA ABERTURA DOS ARQUIVOS *****";
constexpr const char* kMarked = "FALHA";  // the body of an outbox file that the site refuses

std::string store_file(const char* name) {
  return std::string("Arquivo \\VornelInformatica\\QIR\\Arquivos\\") + name + ".VNL inexistente (status 35) !!!";
}
std::string not_sent(const char* name) {
  return std::string("Arquivo ") + name + " não enviado (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO): fica para o próximo envio !!!";
}

struct ConsoleCase {
  const char* what;
  const char* program;
  std::vector<std::string> args;     // after --root and --settings
  std::vector<std::string> store;    // the store files made (empty); every other one is missing
  Site site = Site::kNone;
  std::vector<std::string> outbox;   // outbox files (the second of three carries the refused body)
  std::vector<std::string> out;      // standard output, line by line
  std::vector<std::string> err;      // lines that standard error holds among its own, in this order
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kOutbox{"2026030209000001.txt", "2026030209000002.txt", "2026030209000003.txt"};

const ConsoleCase kCases[] = {
    {"sales export A: three files missing, still one console line",
     "MonitorValmeraQIR",
     {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG"},
     {"PARAMET", "PRODUTO"},
     Site::kNone,
     {},
     {kOpenFailure},
     {store_file("AUTOCOM"), store_file("AUTOITE"), store_file("HISTMOV")}},
    {"sales export B: the movements file missing",
     "MonitorTornaviQIR",
     {"--job", "02-VENDAS"},
     {"PARAMET", "PRODUTO"},
     Site::kNone,
     {},
     {kOpenFailure},
     {store_file("HISTMOV")}},
    {"catalogue import: eleven work files missing, still one console line",
     "MonitorValmeraQIR",
     {"--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"},
     {"PARAMET"},
     Site::kNone,
     {},
     {kOpenFailure},
     {store_file("PRODUTO"), store_file("CLIENTE"), store_file("FORNECE"), store_file("TABEMAR"),
      store_file("TABEGRU"), store_file("TABECLA"), store_file("TABECCU"), store_file("TABERAM"),
      store_file("TABEZON"), store_file("TABECFO"), store_file("TABENCM")}},
    {"monitor upload A: every upload refused, no console line",
     "MonitorValmeraQIR",
     {"--job", "03-ENVIAR"},
     {},
     Site::kFailsAll,
     {kOutbox[0], kOutbox[1]},
     {},
     {not_sent("2026030209000001.txt"), not_sent("2026030209000002.txt")}},
    {"monitor upload B: one upload of three refused, no console line",
     "MonitorTornaviQIR",
     {"--job", "03-ENVIAR"},
     {},
     Site::kFailsMarked,
     kOutbox,
     {},
     {not_sent("2026030209000002.txt")}},
    {"uploader's upload: one of three refused, the three numbered lines alone",
     "QirNuvemSubir",
     {"--job", "02-ENVIAR"},
     {},
     Site::kFailsMarked,
     kOutbox,
     {"000001: 2026030209000001.txt", "000002: 2026030209000002.txt", "000003: 2026030209000003.txt"},
     {not_sent("2026030209000002.txt")}},
    {"register export: the sales items missing, no log line and no console line",
     "QirNuvemSubir",
     {"--job", "01-GERAR", "--set", "W-CHAMADA=GERAL"},
     {"USUARIO", "TABERAM", "TABEZON", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABECFO", "TABENCM", "CLIENTE",
      "FORNECE", "PRODUTO"},
     Site::kNone,
     {},
     {},
     {store_file("AUTOITE")}},
    {"transfers: the parameter file missing, the message box alone",
     "MonitorTornaviQIR",
     {"--job", "05-TRANSFERENCIAS"},
     {},
     Site::kNone,
     {},
     {"[mensagem: erro] Arquivo PARAMET Inexistente !!!"},
     {store_file("PARAMET")}},
};

class ConsoleLines : public ::testing::TestWithParam<ConsoleCase> {
 protected:
  fs::path root() const { return dir.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }

  ScratchFolder dir;
};

TEST_P(ConsoleLines, StandardOutputHoldsTheSystemsLinesAndStandardErrorTheDiagnostics) {
  const ConsoleCase& c = GetParam();
  const platform::Paths paths(root());
  fs::create_directories(root() / "C" / "VornelInformatica" / "QIR" / "Arquivos");
  fs::create_directories(root() / "C" / "VornelInformatica" / "Temp");
  for (const std::string& name : c.store) layouts::testing::make_store_file(paths, *layouts::find_layout(name));
  if (!c.outbox.empty()) fs::create_directories(outbox());
  for (std::size_t i = 0; i < c.outbox.size(); ++i)
    platform::testing::write_file(outbox() / c.outbox[i], i == 1 ? kMarked : "L001=VENDAS|265|&");

  std::optional<SiteSim> site;
  std::string settings = "root = \"root\"\ncommand-timeout = 30\n";
  if (c.site != Site::kNone) {
    fs::create_directories(dir.path() / "posts");
    std::vector<std::string> flags{"--fail-body", kMarked};
    if (c.site == Site::kFailsAll)  // two files, wget tries each twice
      for (const char* n : {"1", "2", "3", "4"}) flags.insert(flags.end(), {"--fail", n});
    site.emplace(SiteSimOptions{{}, dir.path() / "posts", "", 0, flags});  // the maker's port 59000
    settings += "maker-host = \"" + site->host() + "\"\nvalmera-host = \"" + site->address() + "\"\ntornavi-host = \"" +
                site->address() + "\"\n";
  }
  platform::testing::write_file(dir.path() / "settings.toml", settings);

  std::vector<std::string> argv{bin(c.program).string(), "--settings", (dir.path() / "settings.toml").string(), "--at",
                                "2026-03-02T10:00:00"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const RunResult r = run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), c.out) << "standard error:\n" << r.err;
  // Each diagnostic on standard error, in order.
  const std::vector<std::string> err = lines_of(r.err);
  auto at = err.begin();
  for (const std::string& line : c.err) {
    at = std::find(at, err.end(), line);
    ASSERT_NE(at, err.end()) << "not on standard error, in order: " << line << "\nstandard error:\n" << r.err;
  }
  // A refused upload stays for the next run; the others are gone.
  for (std::size_t i = 0; i < c.outbox.size(); ++i)
    EXPECT_EQ(fs::exists(outbox() / c.outbox[i]), c.site == Site::kFailsAll || i == 1) << c.outbox[i];
}

INSTANTIATE_TEST_SUITE_P(FailedJobs, ConsoleLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace qir::e2e
