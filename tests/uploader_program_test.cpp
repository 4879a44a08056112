// The uploader program QirNuvemSubir as the operator runs it: the buttons pressed from
// the console, the daily log, the outbox, and the upload to the site simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "common/text.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "platform/records/test_support.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "uploader/export_files.h"

namespace qir::e2e {
namespace {

namespace fs = std::filesystem;

std::string rec(std::string_view hhmmss, std::string_view text) { return log_record(hhmmss, text); }

using platform::testing::write_file;

// How many times `what` occurs in `text`.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UploaderProgram : public ::testing::Test {
 protected:
  // Runs the uploader from `at` with the operator's lines `input`.
  RunResult uploader(const std::string& at, const std::string& input, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {bin("QirNuvemSubir").string(), "--root", dir.path().string(), "--at", at};
    argv.insert(argv.end(), more.begin(), more.end());
    return run(argv, input);
  }
  platform::Paths paths() const { return platform::Paths(dir.path()); }
  fs::path outbox() const { return dir.path() / "C" / "VornelInformatica" / "Sincronizar"; }
  std::vector<std::string> outbox_names() const {
    return fs::is_directory(outbox()) ? platform::testing::file_names(outbox()) : std::vector<std::string>{};
  }
  // The store: every file of the register export, with a brand, two products, three
  // customers and a supplier.
  void make_store() {
    using namespace layouts;
    for (std::size_t i = 0; i < uploader::kStoreFiles; ++i)
      testing::make_store_file(paths(), uploader::ExportFiles::layout(static_cast<uploader::StoreFile>(i)));
    testing::make_store_file(paths(), code_tables::layout(code_tables::Table::kTabemar),
                             {"001" + padded("MARCA UM & DOIS", 25) + "001"});
    std::vector<std::string> products;
    for (const char* code : {"000001", "000002"}) {
      std::string r = produto::layout().initial;
      produto::kProCodigo.put(r, code);
      produto::kProDescr1.put(r, std::string("PRODUTO \xc7 ") + code);  // a Windows-1252 byte
      produto::kProEstoque.put(r, "0000002500@");                      // +2.5
      products.push_back(r);
    }
    testing::make_store_file(paths(), produto::layout(), products);
    std::vector<std::string> customers;
    for (const char* code : {"000001", "000002", "000003"}) {
      std::string r = cliente::layout().initial;
      cliente::kCliCodigo.put(r, code);
      cliente::kCliDocumento.put(r, code);
      cliente::kCliNome.put(r, std::string("CLIENTE ") + code);
      customers.push_back(r);
    }
    testing::make_store_file(paths(), cliente::layout(), customers);
    std::string supplier = fornece::layout().initial;
    fornece::kForCodigo.put(supplier, "000009");
    testing::make_store_file(paths(), fornece::layout(), {supplier});
  }
  std::string log_of(std::string_view yyyymmdd) {
    return read_file(dir.path() / "C" / "VornelInformatica" / "Logs" / ("LOGCRM_" + std::string(yyyymmdd) + ".txt"));
  }

  ScratchFolder dir;
};

TEST_F(UploaderProgram, StartUpWritesThreeRecordsToTheLogAndTheConsoleThenWaitsForTheOperator) {
  const auto r = uploader("2026-03-02T14:05:09", "SAIR\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stars(70, '*');
  EXPECT_EQ(log_of("20260302"), rec("140509", stars) + rec("140509", "PROGRAMA INICIADO") + rec("140509", stars));
  EXPECT_EQ(r.out, "140509 " + stars + "\n140509 PROGRAMA INICIADO\n140509 " + stars + "\nSistema inicializado ...\n");
}

TEST_F(UploaderProgram, TheOperatorsLinesNameButtonsAndTheEndOfTheInputCloses) {
  const auto r = uploader("2026-03-02T14:05:09", "  gerar prod   com venda \nNADA\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // No store files: the export gives up without a line; then the unknown name.
  EXPECT_TRUE(r.out.ends_with("Sistema inicializado ...\n[botão desconhecido] NADA (botões: GERAR, GERAR PROD COM "
                              "VENDA, ENVIAR, SAIR)\n"))
      << r.out;
  EXPECT_EQ(log_of("20260302").size(), 3u * 121);  // the buttons log nothing of their own
}

TEST_F(UploaderProgram, GerarThenEnviarPostsTheRegistersToTheSiteByteForByte) {
  make_store();
  // GERAR alone: the outbox file as the export leaves it.
  auto r = uploader("2026-03-02T14:05:09", "GERAR\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(outbox_names(), std::vector<std::string>{"2026030214050900.txt"});
  const std::string exported = read_file(outbox() / "2026030214050900.txt");
  EXPECT_TRUE(exported.starts_with("L001=TABEMAR|001|MARCA UM e DOIS          |&L002=PRODUTO|000001|")) << exported;
  EXPECT_NE(exported.find("L008=ESTOQUE|000002|265|00000025000|"), std::string::npos);
  EXPECT_NE(exported.find("PRODUTO \xc7 000002"), std::string::npos);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '&'), 1 + 2 * 4 + 3 + 1);
  for (const char* line : {" -> INICIO", " -> TABELAS", " -> Tabelas atualizadas !!!", " -> PRODUTO", " -> CLIENTES",
                           " -> FORNECEDORES", " -> QIRTXT.TXT GERADO"})
    EXPECT_NE(r.out.find(std::string("140509 ") + line + "\n"), std::string::npos) << line << "\n" << r.out;

  // ENVIAR: the file posted to the maker's server, then removed from the outbox.
  SiteSimOptions options;
  options.posts = dir.path() / "posts";
  fs::create_directories(options.posts);
  SiteSim site(options);
  write_file(dir.path() / "qir.toml", "maker-host = \"" + site.host() + "\"\n");
  r = uploader("2026-03-02T14:06:00", "ENVIAR\n", {"--settings", (dir.path() / "qir.toml").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(site.posted("WRT_BANCO"), std::vector<std::string>{exported});
  EXPECT_EQ(site.requests().at(0), "000001 POST /Fontes_php/Valmera/WRT_BANCO.php 200");
  EXPECT_TRUE(outbox_names().empty());
  EXPECT_NE(r.out.find("000001: 2026030214050900.txt\n"), std::string::npos) << r.out;

  // Both in one session: a second export, posted at once.
  r = uploader("2026-03-02T14:07:00", "GERAR\nENVIAR\nSAIR\n", {"--settings", (dir.path() / "qir.toml").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto posted = site.posted("WRT_BANCO");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1], exported);  // the same store gives the same bytes
  EXPECT_TRUE(outbox_names().empty());
}

TEST_F(UploaderProgram, ACustomerHeldByAnotherProcessIsExportedOnceAfterItsRelease) {
  make_store();
  const fs::path clientes = dir.path() / "C" / "VornelInformatica" / "QIR" / "Arquivos" / "CLIENTE.VNL";
  records::testing::Child holder({bin("vnl").string(), "lock", clientes.string(), "000002", "--seconds", "1"});
  ASSERT_EQ(holder.line(), "locked");
  const auto r = uploader("2026-03-02T14:05:09", "GERAR\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(holder.wait(), 0);  // the lock was held until its time was up
  const std::string exported = read_file(outbox() / "2026030214050900.txt");
  for (const char* code : {"000001", "000002", "000003"})
    EXPECT_EQ(count_of(exported, std::string("=CLIENTE|") + code + "|"), 1) << code;
  EXPECT_NE(r.out.find(" -> QIRTXT.TXT GERADO"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qir::e2e
