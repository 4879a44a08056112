// The sales export's run: its open check, the parameter read, and the passes that each
// edition and run kind performs.
#include "sales/sales_job.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "platform/records/test_support.h"
#include "sales/test_support.h"

namespace qir::sales {
namespace {

using testing::make_store_file;
using testing::Movement;
using testing::product;
using testing::Sale;

class SalesJobA : public testing::SalesTest {
 protected:
  SalesJobA() { clock.set(2024, 3, 1, 8, 10, 0); }
};

// Missing files: the system's console line alone, however many files are missing, a
// diagnostic naming each missing file, no pass, no outbox file, and the parameter file
// closed again.
TEST_F(SalesJobA, FilesThatDoNotOpenGiveTheRunUpWithTheSystemsLineAndADiagnosticNamingEachFile) {
  for (const std::vector<std::string>& missing :
       std::vector<std::vector<std::string>>{{"HISTMOV"}, {"AUTOITE", "HISTMOV", "PRODUTO"}, {"AUTOCOM"}}) {
    front.console_lines.clear();
    front.diagnostic_lines.clear();
    make_store({product("000123")}, {Movement{}}, {Sale{}});
    for (const std::string& name : missing) std::filesystem::remove(store(name));
    SalesExport job(program);
    const RunReport report = job.run(Field<10>("VENDASG"), "20240301");
    EXPECT_TRUE(report.given_up);
    EXPECT_FALSE(report.history || report.sales);
    std::vector<std::string> said;
    for (const char* name : {"PRODUTO", "AUTOCOM", "AUTOITE", "HISTMOV"})  // the order the job opens them
      if (std::find(missing.begin(), missing.end(), name) != missing.end())
        said.push_back(fmt::format("Arquivo \\VornelInformatica\\QIR\\Arquivos\\{}.VNL inexistente (status 35) !!!", name));
    EXPECT_EQ(front.console_lines, std::vector<std::string>{std::string(kOpenFailure)});
    EXPECT_EQ(front.diagnostic_lines, said);
    EXPECT_TRUE(outbox_names().empty());
    // PARAMET is closed: it can be emptied at once, the other files stay open for the closed event.
    records::IndexedFile paramet(host(layouts::paramet::layout().path), layouts::paramet::layout().attributes);
    EXPECT_EQ(paramet.open(records::OpenMode::kOutput), records::kOk);
  }
}

// A parameter record that another program holds, or none at all: the run is given up
// and no sale is marked.
TEST_F(SalesJobA, AParameterReadThatFailsGivesTheRunUp) {
  make_store({product("000123")}, {Movement{}}, {Sale{}});
  {
    records::testing::Child store_system(
        std::vector<std::string>{records::testing::vnl_path(), "lock", store("PARAMET"), "1", "--seconds", "30"});
    ASSERT_EQ(store_system.line(), "locked");
    SalesExport job(program);
    EXPECT_TRUE(job.run(Field<10>("VENDASG"), "20240301").given_up);
  }
  make_store_file(paths, layouts::paramet::layout());  // no record "1"
  SalesExport job(program);
  EXPECT_TRUE(job.run(Field<10>("VENDASG"), "20240301").given_up);
  const std::string not_read =
      "Registro de par\xE2metros de \\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL n\xE3o lido (status {}) !!!";
  EXPECT_EQ(front.console_lines, (std::vector<std::string>{std::string(kOpenFailure), std::string(kOpenFailure)}));
  EXPECT_EQ(front.diagnostic_lines, (std::vector<std::string>{fmt::format(fmt::runtime(not_read), "99"),
                                                              fmt::format(fmt::runtime(not_read), "23")}));
  EXPECT_TRUE(outbox_names().empty());
  EXPECT_EQ(layouts::autocom::kAucExportado.in(std::string_view(sale("00000101"))), " ");
}

// Edition A compares W-CHAMADA in full: the history pass on "VENDASG" and "F8" only,
// the sales pass on every run.
TEST_F(SalesJobA, TheRunKindChoosesThePasses) {
  struct Case {
    std::string chamada;
    bool history;
  } cases[] = {{"VENDASG", true},  {"F8", true},        {"VENDAS", false}, {"F5", false},
               {"VENDASGX", false}, {"VENDASG  X", false}, {"F8      X", false}, {"", false}, {"GERAL", false}};
  make_store({product("000123")}, {Movement{}});
  for (const Case& c : cases) {
    SalesExport job(program);
    const RunReport report = job.run(Field<10>(c.chamada), "20240301");
    EXPECT_FALSE(report.given_up);
    EXPECT_EQ(report.history.has_value(), c.history) << c.chamada;
    EXPECT_TRUE(report.sales.has_value()) << c.chamada;
  }
}

// Both walks give the window a busy moment at each record they read, so the windows are
// drawn during a long run.
TEST_F(SalesJobA, TheWalksGiveTheWindowABusyMomentARecord) {
  Sale second;
  second.number = "00000102";
  make_store({product("000123"), product("000124"), product("000125")}, {Movement{}}, {Sale{}, second});
  SalesExport job(program);
  const RunReport report = job.run(Field<10>("VENDASG"), "20240301");
  ASSERT_TRUE(report.history && report.sales);
  EXPECT_EQ(report.history->products, 3u);
  EXPECT_EQ(report.sales->sales, 2u);
  EXPECT_GE(static_cast<std::uint64_t>(front.busy_moments), report.history->products + report.sales->sales);
}

// Edition B runs the history pass whatever W-CHAMADA holds and never opens AUTOCOM or
// AUTOITE (they may be missing).
class SalesJobB : public testing::SalesTest {
 protected:
  SalesJobB() : SalesTest(Edition::kTornavi) {}
};

TEST_F(SalesJobB, EveryRunIsAHistoryPassWithoutThePointOfSaleFiles) {
  make_store({product("000123")}, {Movement{}});
  std::filesystem::remove(store("AUTOCOM"));
  std::filesystem::remove(store("AUTOITE"));
  for (const char* chamada : {"", "VENDAS", "F5", "VENDASG"}) {
    SalesExport job(program);
    const RunReport report = job.run(Field<10>(chamada), "20240301");
    EXPECT_FALSE(report.given_up);
    EXPECT_TRUE(report.history.has_value());
    EXPECT_FALSE(report.sales.has_value());
  }
  EXPECT_TRUE(front.console_lines.empty());
}

}  // namespace
}  // namespace qir::sales
