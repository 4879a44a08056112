// The catalogue import end to end: the window 01-IMPORTAR driven through the runtime,
// the real command runner and GNU Wget, the site simulator on loopback, and store files
// that `vnl` creates, fills and reads as the store system would.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalogue/import_window.h"
#include "catalogue/test_support.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "common/command_console.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
using namespace layouts;
namespace {
namespace fs = std::filesystem;
using namespace catalogue::testing;

// A catalogue that holds every kind of record.
std::string whole_catalogue() {
  std::vector<std::string> records;
  // Every code table gets one record with code 001 and a description that names the table, which
  // the general import test checks row by row.
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"})
    records.push_back(reply_record(table, code_table_body("001", std::string("DESCRICAO ") + table)));
  records.push_back(reply_record("PRODUTO", product_body("000101", "CAFE TORRADO 500G")));
  records.push_back(reply_record("PRODUTO", product_body("000102", "ACUCAR REFINADO 1KG", "17019900", "0000004,99")));
  records.push_back(reply_record("CLIENTE", customer_body("000201", "12345678901", "MARIA DA SILVA")));
  records.push_back(reply_record("FORNECE", supplier_body("000301", "11222333000181", "DISTRIBUIDORA VALE")));
  records.push_back(reply_record("TABECFO", cfop_body("5102", "VENDA DE MERCADORIA")));
  records.push_back(reply_record("TABENCM", ncm_body("12345678  ", "CAFE")));
  // Two state rows for the same NCM: RJ at a zero percentage and SP at 12.5.
  records.push_back(reply_record("TABENCU", state_body("12345678  ", "RJ", "000,000")));
  records.push_back(reply_record("TABENCU", state_body("12345678  ", "SP", "012,500")));
  return reply(records);
}

class CatalogueWget : public CatalogueStores {
 protected:
  // The store is built for company A01. The command hook sends each command line that the window
  // issues to the real runner, so wget really runs against the simulator.
  CatalogueWget() : CatalogueStores("A01") {
    runtime.set_command_hook([this](std::string_view line) { return runner_.run(line); });
    catalogue::register_import_window(program);
  }

  // Starts the simulator with the given flags and points the host setting at its address; this
  // must run before import so the download reaches this simulator.
  void start_site(std::vector<std::string> flags = {}) {
    site_ = std::make_unique<SiteSim>(site_options(std::move(flags)));
    settings.valmera_host = site_->address();
  }
  // Sets W-CHAMADA, which selects GERAL or PRODUTOS, and opens the import window, requiring a
  // return code of 0.
  void import(const char* chamada) {
    common.w_chamada = chamada;
    ASSERT_EQ(runtime.call_form(catalogue::kImportModule), 0);
  }

  // The runner that the command hook forwards to, built from the store paths, "wget", 30 and the
  // runtime's command console.
  platform::CommandRunner runner_{paths, "wget", 30, command_console(runtime)};
  // Stays null until start_site runs.
  std::unique_ptr<SiteSim> site_;
};

TEST_F(CatalogueWget, GeneralImportStoresEveryKind) {
  start_site();
  serve("GET_SITE_GERAL_A01.txt", whole_catalogue());
  import("GERAL");
  // One GET request, carrying the company code in CODIEMP, answered with 200.
  EXPECT_EQ(site_->requests(), std::vector<std::string>{"000001 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=A01 200"});
  EXPECT_TRUE(front.console_lines.empty());
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"})
    EXPECT_EQ(get(table, "001"), "001" + padded(std::string("DESCRICAO ") + table, 25) + "001");
  const std::string cafe = get("PRODUTO", "000101");
  ASSERT_EQ(cafe.size(), produto::kLength);
  EXPECT_EQ(produto::kProDescr1.in(std::string_view(cafe)), padded("CAFE TORRADO 500G", 40));
  EXPECT_EQ(produto::kProPreco.in(std::string_view(cafe)), "00000125000");
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(cafe)), "0000000000@");
  EXPECT_EQ(produto::kProPreco.in(std::string_view(get("PRODUTO", "000102"))), "00000049900");
  // Customer and supplier fields are checked at fixed byte offsets of the stored record.
  EXPECT_EQ(get("CLIENTE", "000201").substr(6, 23), padded("12345678901", 23));
  EXPECT_EQ(get("FORNECE", "000301").substr(55, 18), "DISTRIBUIDORA VALE");
  EXPECT_EQ(get("TABECFO", "5102").substr(0, 25), "5102  VENDA DE MERCADORIA");
  const std::string ncm = get("TABENCM", "12345678");
  // The SP percentage "012,500" is stored without its comma.
  EXPECT_EQ(tabencm::state_percred(ncm, "SP"), "012500");
  EXPECT_EQ(tabencm::find_state(ncm, "RJ"), 1u);
}

TEST_F(CatalogueWget, ProductImportKeepsTheStockThatTheStoreBooked) {
  // The store system holds the product with a stock of 12.5 and its mark.
  std::string stored = stored_product("000101", "CAFE ANTIGO");
  produto::kProEstoque2.copy(stored, "0000010000@");
  produto::kProMarca.copy(stored, "X");
  ASSERT_EQ(vnl({"put", store("PRODUTO")}, stored + "\n").exit_code, 0);
  start_site();
  serve("GET_SITE_PRODUTOS.txt", reply({reply_record("PRODUTO", product_body("000101", "CAFE NOVO", "12345678", "0000013,90"))}));
  import("PRODUTOS");
  // Description and price come from the site, while both stock fields and the mark keep what the
  // store already held.
  const std::string now = get("PRODUTO", "000101");
  EXPECT_EQ(produto::kProDescr1.in(std::string_view(now)), padded("CAFE NOVO", 40));
  // The price "0000013,90" from the site is stored as 00000139000.
  EXPECT_EQ(produto::kProPreco.in(std::string_view(now)), "00000139000");
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(now)), "0000125000@");
  EXPECT_EQ(produto::kProEstoque2.in(std::string_view(now)), "0000010000@");
  EXPECT_EQ(produto::kProMarca.in(std::string_view(now)), "X");
}

TEST_F(CatalogueWget, AFailedDownloadImportsNothing) {
  // The simulator answers the first request with status 500.
  start_site({"--fail", "1:500"});
  serve("GET_SITE_GERAL.txt", whole_catalogue());
  import("GERAL");
  EXPECT_EQ(site_->requests(), std::vector<std::string>{"000001 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=A01 500"});
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines, std::vector<std::string>{"***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO) *****"});
  // An empty dump of the product store shows that nothing was booked.
  EXPECT_EQ(vnl({"dump", store("PRODUTO")}).out, "");
}

// A site that answers with a redirect to another host: wget follows it nowhere, the
// download counts as failed, and the other host's reply (here a whole catalogue) is
// never asked for nor booked.
TEST_F(CatalogueWget, ARedirectToAnotherHostIsAFailedDownload) {
  // A second simulator with its own replies and posts folders, ready to serve a whole catalogue if
  // it were ever asked.
  ScratchFolder elsewhere;
  fs::create_directories(elsewhere / "replies");
  fs::create_directories(elsewhere / "posts");
  platform::testing::write_file(elsewhere / "replies" / "GET_SITE_GERAL.txt", whole_catalogue());
  SiteSim other(local_site_options(elsewhere / "replies", elsewhere / "posts"));
  // The first site answers by redirecting to the second simulator's address.
  start_site({"--redirect", "http://" + other.address()});
  serve("GET_SITE_GERAL.txt", whole_catalogue());
  import("GERAL");
  EXPECT_EQ(site_->requests(), std::vector<std::string>{"000001 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=A01 302"});
  // The second simulator received no request at all.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines, std::vector<std::string>{"***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO) *****"});
  EXPECT_EQ(vnl({"dump", store("PRODUTO")}).out, "");
}

// An error page that the site answers with status 200 is no catalogue reply: one
// diagnostic, no console line, and every record stays as the store holds it.
TEST_F(CatalogueWget, AnHtmlPageAsReplyGivesItsDiagnosticAndChangesNoRecord) {
  const std::string stored = stored_product("000101", "CAFE ANTIGO");
  ASSERT_EQ(vnl({"put", store("PRODUTO")}, stored + "\n").exit_code, 0);
  start_site();
  serve("GET_SITE_GERAL_A01.txt",
        "<!DOCTYPE html>\n<html><head><title>Manutencao</title></head>\n"
        "<body><h1>Site em manutencao</h1><p>Tente novamente mais tarde.</p></body></html>\n");
  import("GERAL");
  EXPECT_EQ(site_->requests(), std::vector<std::string>{"000001 GET /GET_SITE.php?TIPO=GERAL&CODIEMP=A01 200"});
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines, std::vector<std::string>{"***** RESPOSTA DO SITE SEM FIM_FIM *****"});
  // The stored product must come back byte for byte, both through get and in the raw dump.
  EXPECT_EQ(get("PRODUTO", "000101"), stored);
  EXPECT_EQ(vnl({"dump", store("PRODUTO")}).out, stored + "\n");
  // These stores stay empty, so no part of the page was booked into any table.
  for (const char* table : {"TABEMAR", "CLIENTE", "FORNECE", "TABECFO", "TABENCM"})
    EXPECT_EQ(vnl({"dump", store(table)}).out, "") << table;
}

TEST_F(CatalogueWget, ACompanyCodeThatWouldEnterTheCommandIsRefused) {
  std::string parameter = paramet::layout().initial;
  parameter[0] = '1';
  // The company code holds a quote and an ampersand, characters that could change a command line.
  paramet::kParCodiemp.copy(parameter, "1\"&");
  ASSERT_EQ(vnl({"create", store("PARAMET"), "--layout", "PARAMET", "--replace"}).exit_code, 0);
  ASSERT_EQ(vnl({"put", store("PARAMET")}, parameter + "\n").exit_code, 0);
  start_site();
  serve("GET_SITE_GERAL.txt", whole_catalogue());
  import("GERAL");
  // The window stops while opening its files and reports the bad company code, before any
  // download.
  EXPECT_EQ(front.console_lines, (std::vector<std::string>{"***** ERRO NA ABERTURA DOS ARQUIVOS *****"}));
  EXPECT_EQ(front.diagnostic_lines,
            (std::vector<std::string>{"C\xF3" "digo de empresa inv\xE1lido no registro de par\xE2metros !!!"}));
  // No request reaches the site.
  EXPECT_TRUE(site_->requests().empty());
  // Neither the batch file nor the result file is created in the Temp folder.
  EXPECT_FALSE(fs::exists(root / "C" / "VornelInformatica" / "Temp" / "Vornel_SITE.bat"));
  EXPECT_FALSE(fs::exists(root / "C" / "VornelInformatica" / "Temp" / "ARQRES.TXT"));
}

}  // namespace
}  // namespace qir::e2e
