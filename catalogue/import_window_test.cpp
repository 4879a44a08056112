// The window 01-IMPORTAR on the forms runtime: opened by name with its run in
// W-CHAMADA, the command run through the runtime, the store files closed at the end.
#include "catalogue/import_window.h"

#include <gtest/gtest.h>

#include "catalogue/import_job.h"
#include "catalogue/test_support.h"
#include "common/testing.h"
#include "common/places.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "platform/forms/runtime.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using namespace testing;

class ImportWindowTest : public qir::testing::ProgramTestWithParam<Edition> {
 protected:
  ImportWindowTest() : ProgramTestWithParam(GetParam()) {}
  // Builds the work files and a parameter file whose one record carries company code B02, the
  // CODIEMP every batch URL must show. Both hosts are set so each edition's URL can be checked.
  void SetUp() override {
    make_work_files(paths);
    std::string parameter = paramet::layout().initial;
    parameter[0] = '1';
    paramet::kParCodiemp.copy(parameter, "B02");
    make_store_file(paths, paramet::layout(), {parameter});
    settings.valmera_host = "valmera.test:8081";
    settings.tornavi_host = "tornavi.test:8082";
    // The hook stands in for the shell. It keeps each command and the first line of the batch file
    // the import wrote, then leaves a reply with one PRODUTO record and reports success.
    runtime.set_command_hook([this](std::string_view command) {
      commands_.emplace_back(command);
      std::ifstream batch(host(places::kCatalogueBatch));
      std::getline(batch, batch_line_);
      // The body is 6 code bytes plus 330 filler bytes, 336 in all, which is the PRODUTO
      // body_length.
      write_file(host(places::kCatalogueReply), reply({reply_record("PRODUTO", std::string("000321") + std::string(330, '1'))}));
      return 0;
    });
    register_import_window(program);
  }

  std::vector<std::string> commands_;
  std::string batch_line_;
};

TEST_P(ImportWindowTest, RunsTheGeneralImportOfItsEdition) {
  const bool edition_a = GetParam() == Edition::kValmera;
  common.w_chamada = "GERAL";
  EXPECT_EQ(runtime.call_form(kImportModule), 0);
  EXPECT_FALSE(runtime.is_open(kImportModule));
  ASSERT_EQ(commands_.size(), 1u);
  // Exactly one command ran: the batch file, padded to 8192 characters.
  EXPECT_EQ(commands_[0], padded("CMD.EXE /C C:\\VornelInformatica\\Temp\\Vornel_SITE.bat", 8192));
  EXPECT_NE(batch_line_.find(edition_a ? "http://valmera.test:8081/GET_SITE.php?TIPO=GERAL&CODIEMP=B02\""
                                       : "http://tornavi.test:8082/GET_SITE.php?TIPO=GERAL&CODIEMP=B02\""),
            std::string::npos);
  const std::string p = read_record(paths, produto::layout(), "000321");
  ASSERT_FALSE(p.empty());
  // Edition A copies the code "000321" into the tail of alternate key 3; edition B stores zeros.
  EXPECT_EQ(produto::kProCodcopia1.in(std::string_view(p)), edition_a ? "000321" : "000000");
  EXPECT_TRUE(front.console_lines.empty());

  // The closed event closed the files: the store system can take them over.
  records::IndexedFile store(host(produto::layout().path), produto::layout().attributes);
  // Opening the product file for update and reading the record succeeds only if the window's
  // closed event let go of the file.
  ASSERT_TRUE(store.open(records::OpenMode::kUpdate).ok());
  std::string area = p;
  EXPECT_TRUE(store.read(area).ok());
  store.close();

  // A second opening runs again.
  common.w_chamada = "PRODUTOS";
  EXPECT_EQ(runtime.call_form(kImportModule), 0);
  EXPECT_EQ(commands_.size(), 2u);
  EXPECT_NE(batch_line_.find("?TIPO=PRODUTOS&CODIEMP=B02\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Editions, ImportWindowTest, ::testing::Values(Edition::kValmera, Edition::kTornavi));

}  // namespace
}  // namespace qir::catalogue
