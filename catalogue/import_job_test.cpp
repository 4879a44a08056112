// The catalogue import run: open checks, parameter record, batch file, command and
// walk, with a stand-in for the command that plays wget.
#include "catalogue/import_job.h"

#include <gtest/gtest.h>

#include "catalogue/test_support.h"
#include "common/testing.h"
#include "common/batch_file.h"
#include "common/places.h"
#include "layouts/paramet.h"
#include "platform/testing.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using namespace testing;

using platform::testing::read_file;

std::string parameter_record(std::string_view code) {
  std::string r = paramet::layout().initial;
  paramet::kParChave.put(r, "1");
  paramet::kParCodiemp.copy(r, code);
  return r;
}

const std::string kCatalogue =
    reply({reply_record("TABEMAR", "001" + padded("MARCA UM", 25) + " ")});

class ImportRun : public qir::testing::ProgramTest {
 protected:
  void SetUp() override {
    make_work_files(paths);
    make_store_file(paths, paramet::layout(), {parameter_record("A01")});
    write_file(reply_file(), "resposta anterior");
  }

  // A run for `chamada`; the command writes `served` as the reply and ends with `rc`.
  RunReport run(std::string_view chamada, std::string host = "127.0.0.1:8080", int rc = 0) {
    CatalogueImport job(
        paths, std::move(host), 0, ImportOptions{true},
        [&](std::string_view command) {
          commands_.emplace_back(command);
          batch_at_run_ = read_file(batch_file());
          std::string why;
          batch_held_at_run_ = !BatchFile(paths, places::kCatalogueBatch).write("other", 0, &why);
          write_file(reply_file(), served_);
          return rc;
        },
        [&](std::string_view line) { lines_.emplace_back(line); },
        [&](std::string_view line) { diagnostics_.emplace_back(line); });
    RunReport r = job.run(Field<10>(chamada));
    job.close_files();
    return r;
  }
  std::filesystem::path reply_file() const { return host(places::kCatalogueReply); }
  std::filesystem::path batch_file() const { return host(places::kCatalogueBatch); }
  std::size_t marcas() { return all_records(paths, layout_of(WorkFile::kTabemar)).size(); }

  std::string served_ = kCatalogue;
  std::vector<std::string> commands_;
  std::vector<std::string> lines_;        // the console
  std::vector<std::string> diagnostics_;  // standard error
  std::string batch_at_run_;
  bool batch_held_at_run_ = false;
};

TEST_F(ImportRun, GeneralAndProductsRunsWriteTheBatchLineRunItAndImport) {
  for (const char* chamada : {"GERAL", "PRODUTOS"}) {
    SCOPED_TRACE(chamada);
    commands_.clear();
    const RunReport r = run(chamada);
    EXPECT_EQ(r.end, RunEnd::kWalked);
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0], "CMD.EXE /C C:\\VornelInformatica\\Temp\\Vornel_SITE.bat");
    EXPECT_EQ(batch_at_run_, batch_line(Field<10>(chamada), "127.0.0.1:8080", "A01") + "\n");
    EXPECT_NE(batch_at_run_.find(std::string("?TIPO=") + chamada + "&CODIEMP=A01\""), std::string::npos);
    EXPECT_EQ(marcas(), 1u);
    EXPECT_TRUE(lines_.empty());
    // The batch file stays locked while its line runs, and is let go after.
    EXPECT_TRUE(batch_held_at_run_);
    std::string why;
    EXPECT_TRUE(BatchFile(paths, places::kCatalogueBatch).write(batch_at_run_.substr(0, 300), 0, &why)) << why;
  }
}

TEST_F(ImportRun, AnyOtherRunImportsNothing) {
  const RunReport r = run("VENDAS");
  EXPECT_EQ(r.end, RunEnd::kNotRequested);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(read_file(reply_file()), "");
  EXPECT_EQ(read_file(batch_file()), std::string(300, ' ') + "\n");
  EXPECT_EQ(marcas(), 0u);
}

TEST_F(ImportRun, NothingRunsWhenTheTemporaryFilesCannotBeWritten) {
  // The batch file's name is taken by a folder: the line cannot be written, and an old
  // batch file is never run.
  std::filesystem::create_directory(batch_file());
  const RunReport r = run("GERAL");
  EXPECT_EQ(r.end, RunEnd::kNotWritten);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(lines_, std::vector<std::string>{"***** ERRO NA GRAVACAO DOS ARQUIVOS TEMPORARIOS *****"});
  EXPECT_EQ(marcas(), 0u);
}

TEST_F(ImportRun, AMissingTempFolderIsCreated) {
  std::filesystem::remove_all(batch_file().parent_path());
  run("PRODUTOS");
  EXPECT_EQ(commands_.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(batch_file()));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ImportRun, AFailedDownloadImportsNothing) {
  const RunReport r = run("GERAL", "127.0.0.1:8080", 4);
  EXPECT_EQ(r.end, RunEnd::kDownloadFailed);
  EXPECT_EQ(marcas(), 0u);
  // No console line: wget's exit code among our diagnostics.
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 4: FALHA DE REDE) *****"});
}

// Every way the open check gives the run up: the system's console line alone, a
// diagnostic that names the cause, no file written, no command run, the previous reply
// left as it was.
struct GivenUpCase {
  const char* what;
  void (*arrange)(const platform::Paths&);
  const char* host = "127.0.0.1";
  const char* said = "";  // the diagnostic that goes with the system's line
};

const GivenUpCase kGivenUpCases[] = {
    {"company code that would enter the command",
     [](const platform::Paths& r) { make_store_file(r, paramet::layout(), {parameter_record("1\"&")}); }, "127.0.0.1",
     "C\xF3" "digo de empresa inv\xE1lido no registro de par\xE2metros !!!"},
    {"blank company code", [](const platform::Paths& r) { make_store_file(r, paramet::layout(), {parameter_record("   ")}); },
     "127.0.0.1", "C\xF3" "digo de empresa inv\xE1lido no registro de par\xE2metros !!!"},
    {"no parameter record", [](const platform::Paths& r) { make_store_file(r, paramet::layout(), {}); }, "127.0.0.1",
     "Registro de par\xE2metros de \\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL n\xE3o lido (status 23) !!!"},
    {"no parameter file", [](const platform::Paths& r) { std::filesystem::remove(*r.host(paramet::layout().path)); },
     "127.0.0.1", "Arquivo \\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL inexistente (status 35) !!!"},
    {"a work file missing",
     [](const platform::Paths& r) { std::filesystem::remove(*r.host(layout_of(WorkFile::kTabecfo).path)); }, "127.0.0.1",
     "Arquivo \\VornelInformatica\\QIR\\Arquivos\\TABECFO.VNL inexistente (status 35) !!!"},
    {"a work file with other attributes",
     [](const platform::Paths& r) {
       std::filesystem::remove(*r.host(layout_of(WorkFile::kTabezon).path));
       Layout other = layout_of(WorkFile::kTabezon);
       other.attributes.record_length = 32;
       make_store_file(r, other);
     },
     "127.0.0.1",
     "Arquivo \\VornelInformatica\\QIR\\Arquivos\\TABEZON.VNL com outros atributos (tamanho do registro ou chaves) "
     "(status 39) !!!"},
    {"host that would enter the command", [](const platform::Paths&) {}, "x\" & del",
     "Servidor inv\xE1lido nas configura\xE7\xF5" "es !!!"},
    {"host too long for the batch line", [](const platform::Paths&) {},
     "a123456789b123456789c123456789d123456789e123456789f123456789g123456789h123456789i123456789"
     "j123456789k123456789l123456789m123456789n123456789o123456789p123456789q123456789.example",
     "Servidor inv\xE1lido nas configura\xE7\xF5" "es !!!"},
};

class GivenUpRun : public ImportRun, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P(GivenUpRun, TouchesNoFile) {
  GetParam().arrange(paths);
  const RunReport r = run("GERAL", GetParam().host);
  EXPECT_EQ(r.end, RunEnd::kGivenUp);
  EXPECT_EQ(lines_, (std::vector<std::string>{"***** ERRO NA ABERTURA DOS ARQUIVOS *****"}));
  EXPECT_EQ(diagnostics_, (std::vector<std::string>{GetParam().said}));
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(std::filesystem::exists(batch_file()));
  EXPECT_EQ(read_file(reply_file()), "resposta anterior");
  EXPECT_EQ(marcas(), 0u);
}

INSTANTIATE_TEST_SUITE_P(OpenCheck, GivenUpRun, ::testing::ValuesIn(kGivenUpCases));

TEST_F(ImportRun, ALockedParameterRecordGivesTheRunUp) {
  records::IndexedFile store_system(host(paramet::layout().path), paramet::layout().attributes);
  ASSERT_TRUE(store_system.open(records::OpenMode::kUpdate).ok());
  std::string area = parameter_record("A01");
  ASSERT_TRUE(store_system.read(area).ok());
  EXPECT_EQ(run("GERAL").end, RunEnd::kGivenUp);
  store_system.close();
  EXPECT_EQ(lines_, (std::vector<std::string>{"***** ERRO NA ABERTURA DOS ARQUIVOS *****"}));
  EXPECT_EQ(diagnostics_, (std::vector<std::string>{
                              "Registro de par\xE2metros de \\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL n\xE3o lido (status 99) !!!"}));
  // The next run finds the record free again.
  lines_.clear();
  diagnostics_.clear();
  EXPECT_EQ(run("GERAL").end, RunEnd::kWalked);
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(diagnostics_.empty());
}

// A stop while the run waits for its batch file, which another program's run holds (a
// day here, so that a wait that the stop does not end outlasts the test): the wait
// ends there, no download starts, and the run fails as a download that the stop kept
// from starting; the reply of before is neither emptied nor walked.
TEST_F(ImportRun, AStopEndsTheWaitForABatchFileThatAnotherRunHolds) {
  BatchFile other_run(paths, places::kCatalogueBatch);
  std::string why;
  ASSERT_TRUE(other_run.write("a line of another program's run", 0, &why)) << why;
  CatalogueImport job(
      paths, "127.0.0.1", 86400, ImportOptions{true},
      [&](std::string_view command) {
        commands_.emplace_back(command);
        return 0;
      },
      [&](std::string_view line) { lines_.emplace_back(line); },
      [&](std::string_view line) { diagnostics_.emplace_back(line); });
  int asked = 0;
  job.set_stopping([&] { return ++asked >= 3; });  // the stop comes while the run waits
  EXPECT_EQ(job.run(Field<10>("GERAL")).end, RunEnd::kDownloadFailed);
  job.close_files();
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 9012: COMANDO "
                                                   "INTERROMPIDO NA PARADA DO PROGRAMA) *****"});
  EXPECT_EQ(read_file(reply_file()), "resposta anterior");
  EXPECT_EQ(marcas(), 0u);
}

TEST_F(ImportRun, OneWindowRunsAgainAfterItsFilesWereClosed) {
  std::vector<std::string> lines;
  CatalogueImport job(
      paths, "127.0.0.1", 0, ImportOptions{true},
      [&](std::string_view) {
        write_file(reply_file(), served_);
        return 0;
      },
      [&](std::string_view line) { lines.emplace_back(line); },
      [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(job.run(Field<10>("GERAL")).end, RunEnd::kWalked);
  job.close_files();
  served_ = reply({reply_record("TABEMAR", "002" + padded("MARCA DOIS", 25) + " ")});
  EXPECT_EQ(job.run(Field<10>("PRODUTOS")).end, RunEnd::kWalked);
  job.close_files();
  EXPECT_EQ(marcas(), 2u);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace qir::catalogue
