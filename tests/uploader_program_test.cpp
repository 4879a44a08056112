// The uploader program QirNuvemSubir as the operator runs it: the buttons pressed from
// the console, the daily log, the outbox, and the upload to the site simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

std::string rec(std::string_view hhmmss, std::string_view text) { return log_record(hhmmss, text); }

class UploaderProgram : public ::testing::Test {
 protected:
  // Runs the uploader from `at` with the operator's lines `input`.
  RunResult uploader(const std::string& at, const std::string& input, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {bin("QirNuvemSubir").string(), "--root", dir.path().string(), "--at", at};
    argv.insert(argv.end(), more.begin(), more.end());
    return run(argv, input);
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
  EXPECT_NE(r.out.find("01-GERAR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[botão desconhecido] NADA (botões: GERAR, GERAR PROD COM VENDA, ENVIAR, SAIR)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(log_of("20260302").size(), 3u * 121);  // the buttons log nothing of their own
}

}  // namespace
}  // namespace qir::e2e
