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

#include "catalogue/test_support.h"
#include "layouts/layout_list.h"
#include "layouts/paramet.h"
#include "layouts/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "transfers/testing.h"

namespace qir::e2e {
namespace {

namespace fs = std::filesystem;

// The lines of `text`, each without its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // Splits at each line feed, so a final line feed adds no empty line: "a\nb\n" and "a\nb" both
  // give {"a", "b"}, and "" gives none, which is how an empty expected output is written as {}.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

// The site: none; every request refused; the posts of the refused body refused; or
// the case's replies served (with each kind, the case's further flags).
enum class Site { kNone, kFailsAll, kFailsMarked, kAnswers };

// The one console line that the sales exports and the catalogue import are expected to print when
// store files are missing, however many are missing.
constexpr const char* kOpenFailure = "***** ERRO NA ABERTURA DOS ARQUIVOS *****";
// Written as the body of the outbox file at index 1 and given to every simulator with --fail-body,
// so a kFailsMarked site refuses that upload alone.
constexpr const char* kMarked = "FALHA";  // the body of an outbox file that the site refuses

// The standard error line for a missing store file, status 35; store_file("HISTMOV") gives
// "Arquivo \VornelInformatica\QIR\Arquivos\HISTMOV.VNL inexistente (status 35) !!!".
std::string store_file(const char* name) {
  return std::string("Arquivo \\VornelInformatica\\QIR\\Arquivos\\") + name + ".VNL inexistente (status 35) !!!";
}
// The standard error line for an upload that the site refused, with wget's return 8; the file is
// expected to stay in the outbox.
std::string not_sent(const char* name) {
  return std::string("Arquivo ") + name + " não enviado (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO): fica para o próximo envio !!!";
}

// One failing run of one program. The cases in kCases fill its fields in this order, and the last
// three may be left out to take their defaults.
struct ConsoleCase {
  const char* what;
  const char* program;
  std::vector<std::string> args;     // after --root and --settings
  // Made through layouts::testing::make_store_file with no records, except PARAMET when
  // `parameter` is set.
  std::vector<std::string> store;    // the store files made (empty); every other one is missing
  Site site = Site::kNone;
  // Index 1 gets the kMarked body, and every other one a sales line, so the outbox check can tell
  // the refused file by its place.
  std::vector<std::string> outbox;   // outbox files (the second of three carries the refused body)
  std::vector<std::string> out;      // standard output, line by line
  // Matched as a subsequence of the lines of standard error: other lines may come before, between
  // or after them.
  std::vector<std::string> err;      // lines that standard error holds among its own, in this order
  std::vector<std::pair<std::string, std::string>> replies = {};  // reply files that the site serves
  std::vector<std::string> site_flags = {};                       // further flags of the site
  std::string parameter = {};  // the parameter record, when PARAMET is made
};

// Lets googletest name a failing case by its description instead of printing the struct's bytes.
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.what; }

// Cases take either the first two names or all three.
const std::vector<std::string> kOutbox{"2026030209000001.txt", "2026030209000002.txt", "2026030209000003.txt"};

// The store files of the catalogue import, and of the transfers and the goods entries.
const std::vector<std::string> kCatalogueFiles{"PARAMET", "PRODUTO", "CLIENTE", "FORNECE", "TABEMAR", "TABEGRU",
                                               "TABECLA", "TABECCU", "TABERAM", "TABEZON", "TABECFO", "TABENCM"};
// The store files of the transfers and goods entries cases, made only when the site is reached.
const std::vector<std::string> kStockFiles{"PARAMET", "USUARIO", "PRODUTO", "HISTMOV", "CLIENTE",
                                           "TABENCM", "NOTAFIS", "NOTAITE", "MOVIMEN", "MOVITEM"};

// PARAMET's initial record with its first byte set to '1' and company code 265, the code in the
// reply names GET_SITE_GERAL_265.txt that these cases serve.
std::string company_265() {
  std::string parameter = layouts::paramet::layout().initial;
  parameter[0] = '1';
  layouts::paramet::kParCodiemp.put(parameter, "265");
  return parameter;
}


// The catalogue: two customers under one CPF, then a tag cut by the end of the file.
std::string two_customers_one_document_cut() {
  using namespace catalogue::testing;
  // Both customers carry CPF 11111111111 under codes 000001 and 000002, and the trailing "\nCLIE"
  // stops the reply partway through a tag, so one run meets both the duplicate document and the
  // cut reply.
  return reply({reply_record("CLIENTE", customer_body("000001", "11111111111", "ANA")),
                reply_record("CLIENTE", customer_body("000002", "11111111111", "BRUNO"))},
               false) +
         "\nCLIE";
}

// Served in place of GET_SITE_GERAL_265.txt: it has no FIM_FIM, and its case expects "RESPOSTA DO
// SITE SEM FIM_FIM".
const std::string kErrorPage = "<html><head><title>Manutencao</title></head><body>Tente mais tarde</body></html>\n";

// The transfers' status lines of a run that booked nothing.
const std::vector<std::string> kTransfersStatus{"Buscando Transferências na nuvem ...",
                                                "Atualizando informações no site ...", "Fim do processo ..."};
// Two lines where the transfers have three: the goods entries cases expect no "Fim do processo"
// line.
const std::vector<std::string> kEntriesStatus{"Buscando Entradas na nuvem ...", "Atualizando informações no site ..."};

// Each entry lists, in field order, the program, its job arguments, the store files made, the
// site's kind, the outbox, the exact standard output and the ordered diagnostics.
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
    // Where the system gives no line, ours go to standard error alone.
    {"catalogue import: the download refused, no console line",
     "MonitorValmeraQIR",
     {"--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"},
     kCatalogueFiles,
     Site::kFailsAll,
     {},
     {},
     {"***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO) *****"},
     {},
     {},
     company_265()},
    {"catalogue import: an error page for a reply, no console line",
     "MonitorValmeraQIR",
     {"--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"},
     kCatalogueFiles,
     Site::kAnswers,
     {},
     {},
     {"***** RESPOSTA DO SITE SEM FIM_FIM *****"},
     {{"GET_SITE_GERAL_265.txt", kErrorPage}},
     {},
     company_265()},
    {"catalogue import: a customer whose document another code holds, a reply cut short, no console line",
     "MonitorValmeraQIR",
     {"--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"},
     kCatalogueFiles,
     Site::kAnswers,
     {},
     {},
     {"***** CLIENTE 000002 NAO GRAVADO: DOCUMENTO JA CADASTRADO EM OUTRO CODIGO *****",
      "***** RESPOSTA DO SITE INCOMPLETA *****"},
     {{"GET_SITE_GERAL_265.txt", two_customers_one_document_cut()}},
     {},
     company_265()},
    {"transfers: the request and the post-back refused, the status lines alone",
     "MonitorTornaviQIR",
     {"--job", "05-TRANSFERENCIAS"},
     kStockFiles,
     Site::kFailsAll,
     {},
     kTransfersStatus,
     {"GET_TRANSF.php: o pedido terminou com o retorno 8: a resposta não é lida",
      "WRT_TRANSF.php: o envio de C:\\VornelInformatica\\Temp\\RETORNO.TXT terminou com o retorno 8"},
     {},
     {},
     transfers::testing::parameter()},
    {"transfers: a reply cut short without FIM_FIM|, the status lines alone",
     "MonitorTornaviQIR",
     {"--job", "05-TRANSFERENCIAS"},
     kStockFiles,
     Site::kAnswers,
     {},
     kTransfersStatus,
     {"Resposta do site cortada no registro 1: registro desprezado",
      "05-TRANSFERENCIAS: resposta do site sem FIM_FIM|: 0 registro(s) inteiro(s) lido(s) até o fim do arquivo"},
     {{"GET_TRANSF_036.txt", "xx\n        00000012"}},
     {},
     transfers::testing::parameter()},
    {"goods entries: a reply cut short without FIM_FIM|, the post-back refused, the status lines alone",
     "MonitorTornaviQIR",
     {"--job", "04-ENTRADAS"},
     kStockFiles,
     Site::kAnswers,
     {},
     kEntriesStatus,
     {"04-ENTRADAS: Resposta do site cortada no registro 1: registro desprezado",
      "04-ENTRADAS: resposta do site sem FIM_FIM|: 0 registro(s) inteiro(s) lido(s) até o fim do arquivo",
      "WRT_ENTRADA.php: o envio de C:\\VornelInformatica\\Temp\\RETOENT.TXT terminou com o retorno 8"},
     {{"GET_ENTRADA_036.txt", "\r\n\nENTRADA:000000"}},
     {"--fail", "2"},
     transfers::testing::parameter()},
};

// Each case gets a fresh scratch folder that holds the root, the settings file and the simulator's
// replies and posts.
class ConsoleLines : public ::testing::TestWithParam<ConsoleCase> {
 protected:
  fs::path root() const { return dir.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }

  ScratchFolder dir;
};

TEST_P(ConsoleLines, StandardOutputHoldsTheSystemsLinesAndStandardErrorTheDiagnostics) {
  const ConsoleCase& c = GetParam();
  // The root's paths object, from which make_store_file finds where the store files go.
  const platform::Paths paths(root());
  fs::create_directories(root() / "C" / "VornelInformatica" / "QIR" / "Arquivos");
  fs::create_directories(root() / "C" / "VornelInformatica" / "Temp");
  // Only the store files the case names are made; any other one the job opens is missing, and is
  // what the expected status 35 lines describe.
  for (const std::string& name : c.store)
    layouts::testing::make_store_file(paths, *layouts::find_layout(name),
                                      name == "PARAMET" && !c.parameter.empty() ? std::vector<std::string>{c.parameter}
                                                                                : std::vector<std::string>{});
  // The outbox folder is made only when the case has files for it.
  if (!c.outbox.empty()) fs::create_directories(outbox());
  for (std::size_t i = 0; i < c.outbox.size(); ++i)
    platform::testing::write_file(outbox() / c.outbox[i], i == 1 ? kMarked : "L001=VENDAS|265|&");

  // Left empty for kNone, and then the settings name no host at all.
  std::optional<SiteSim> site;
  std::string settings = "root = \"root\"\ncommand-timeout = 30\n";
  if (c.site != Site::kNone) {
    fs::create_directories(dir.path() / "posts");
    fs::create_directories(dir.path() / "replies");
    for (const auto& [name, bytes] : c.replies) platform::testing::write_file(dir.path() / "replies" / name, bytes);
    // Every simulator gets the refused body, but only kFailsMarked cases write an outbox file that
    // carries it; the case's own site_flags come after these.
    std::vector<std::string> flags{"--fail-body", kMarked};
    if (c.site == Site::kFailsAll)  // two files, wget tries each twice
      for (const char* n : {"1", "2", "3", "4"}) flags.insert(flags.end(), {"--fail", n});
    flags.insert(flags.end(), c.site_flags.begin(), c.site_flags.end());
    site.emplace(SiteSimOptions{dir.path() / "replies", dir.path() / "posts", "", 0, flags});  // the maker's port 59000
    // All three hosts lead to the one simulator: maker-host gets host(), while valmera-host and
    // tornavi-host get address().
    settings += "maker-host = \"" + site->host() + "\"\nvalmera-host = \"" + site->address() + "\"\ntornavi-host = \"" +
                site->address() + "\"\n";
  }
  // Written only after the site has started, so the settings can name its host and address.
  platform::testing::write_file(dir.path() / "settings.toml", settings);

  // Each program gets the same fixed --at time, and the case's own job arguments follow it.
  std::vector<std::string> argv{bin(c.program).string(), "--settings", (dir.path() / "settings.toml").string(), "--at",
                                "2026-03-02T10:00:00"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const RunResult r = run(argv);
  // A failed job still exits with 0; its failure shows only in the two streams.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compared whole, line by line: standard output must hold exactly the case's lines and nothing
  // more.
  EXPECT_EQ(lines_of(r.out), c.out) << "standard error:\n" << r.err;
  // Each diagnostic on standard error, in order.
  const std::vector<std::string> err = lines_of(r.err);
  // Each search starts where the previous line was found, so order counts: with standard error
  // {"x", "a", "y", "b"}, the expected {"a", "b"} passes and {"b", "a"} fails.
  auto at = err.begin();
  for (const std::string& line : c.err) {
    at = std::find(at, err.end(), line);
    ASSERT_NE(at, err.end()) << "not on standard error, in order: " << line << "\nstandard error:\n" << r.err;
  }
  // A refused upload stays for the next run; the others are gone.
  for (std::size_t i = 0; i < c.outbox.size(); ++i)
    EXPECT_EQ(fs::exists(outbox() / c.outbox[i]), c.site == Site::kFailsAll || i == 1) << c.outbox[i];
}

// Each case's test name is its description, with every character that is not a letter or digit
// turned into '_'; "sales export A: three..." becomes "sales_export_A__three...", so each
// description must stay unique.
INSTANTIATE_TEST_SUITE_P(FailedJobs, ConsoleLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace qir::e2e
