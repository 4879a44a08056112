// The monitor programs run in virtual time: the whole daily log, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

std::string rec(std::string_view hhmmss, std::string_view text) { return log_record(hhmmss, text); }

std::string start_lines(std::string_view hhmmss) {
  return rec(hhmmss, std::string(70, '*')) + rec(hhmmss, "PROGRAMA INICIADO") + rec(hhmmss, std::string(70, '*'));
}

// The log lines of the steps, each logged at `hhmmss` with the prefix "HH:MM - ".
std::string steps(std::string_view hhmmss, const std::vector<std::string>& messages) {
  std::string out;
  const std::string prefix = std::string(hhmmss.substr(0, 2)) + ":" + std::string(hhmmss.substr(2, 2)) + " - ";
  for (const auto& m : messages) out += rec(hhmmss, prefix + m);
  return out;
}

const std::vector<std::string> kProducts = {"Produtos / Preços ...", ">>> Fim", "Transmitir p/ nuvem ...", ">>> Fim"};
const std::vector<std::string> kSales = {"Vendas - Gerar ...", ">>> Fim", "Transmitir p/ nuvem ...", ">>> Fim"};
const std::vector<std::string> kGeneral = {"Cadastro - Geral ...", ">>> Fim ..."};
const std::vector<std::string> kEntries = {"Entradas ...", "Transferências ...", ">>> Fim"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The monitors make the folder as "Logs"; the log writer alone makes it as "LOGS".
std::string log_of(const ScratchFolder& dir, std::string_view yyyymmdd, const char* folder = "Logs") {
  return read_file(dir.path() / "C" / "VornelInformatica" / folder / ("LOGCRM_" + std::string(yyyymmdd) + ".txt"));
}

// What a job whose store files do not open says when the root holds no store folder at
// all (UTF-8, as the console shows it).
const std::string kNoStoreFolder =
    "Arquivo \\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL inexistente: a pasta "
    "\\VornelInformatica\\QIR\\Arquivos\\ n\u00e3o existe na raiz (raiz vazia ou errada?) (status 35) !!!";

TEST(MonitorSchedule, EditionAFrom0759For13Minutes) {
  ScratchFolder dir;
  auto r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--at", "2026-03-02T07:59:00",
                "--for", "13m"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 08:00:00 products and general; the bar reset at second 00 brings another check at
  // 08:00:59, in the same minute; then checks drift to 08:10:05 (sales, "VENDASG").
  const std::string expected = start_lines("075900") + steps("080000", kProducts + kGeneral) +
                               steps("080059", kProducts + kGeneral) + steps("081005", kSales);
  EXPECT_EQ(log_of(dir, "20260302"), expected);
  EXPECT_EQ(r.out.find("Sistema inicializado ..."), 0u) << r.out;
  // The sales export runs; this root has no store files, so it gives its run up with
  // its console line, and says once on standard error that the store folder is missing.
  EXPECT_NE(r.out.find("08:10 - Vendas - Gerar ...\n***** ERRO NA ABERTURA DOS ARQUIVOS *****\n08:10 - >>> Fim"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(kNoStoreFolder + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(kNoStoreFolder), std::string::npos) << r.out;
}

TEST(MonitorSchedule, EditionBFrom1229For3Minutes) {
  ScratchFolder dir;
  auto r = run({bin("MonitorTornaviQIR").string(), "--root", dir.path().string(), "--at", "2026-03-02T12:29:00",
                "--for", "3m"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto at_1230 = kEntries + kSales + kGeneral;
  EXPECT_EQ(log_of(dir, "20260302"), start_lines("122900") + steps("123000", at_1230) + steps("123059", at_1230));
  EXPECT_NE(r.out.find("12:30 - Transferências ..."), std::string::npos) << r.out;
}

TEST(MonitorSchedule, OneJobWindowWithCommonAreaItems) {
  ScratchFolder dir;
  auto r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--job", "02-VENDAS", "--set",
                "W-CHAMADA=F8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "***** ERRO NA ABERTURA DOS ARQUIVOS *****\n");  // no store files here
  EXPECT_EQ(r.err, kNoStoreFolder + "\n");

  r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--job", "99-LOG", "--set",
           "LK-TEXTO-LOG=linha de teste", "--at", "2026-03-02T10:00:00"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(log_of(dir, "20260302", "LOGS"), rec("100000", "linha de teste"));  // the log folder made on the way

  r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--job", "02-VENDAS", "--set",
           "W-NADA=1"});
  EXPECT_EQ(r.exit_code, 2);
  r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--job", "88-NADA"});
  EXPECT_EQ(r.exit_code, 2);
  r = run({bin("MonitorTornaviQIR").string(), "--root", dir.path().string(), "--for", "soon"});
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
}  // namespace qir::e2e
