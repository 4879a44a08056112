/*
 * Tests the monitor's main window in both editions against a simulated clock and runtime. The five
 * job modules are replaced by windows that record the module, the trimmed W-CHAMADA and whether
 * the main window's wait panel was shown, then advance the clock by a set number of minutes. A
 * harness registers these alongside the real log writer, opens the main window, and reads back the
 * day's log file and the status lines. The tests cover start-up, the timing of the first check,
 * each edition's rules at chosen minutes, the bar reset, long jobs and the manual commands.
 */
#include "monitor/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "common/job_window.h"
#include "common/text.h"
#include "common/testing.h"
#include "monitor/log_writer.h"

namespace qir::monitor {
namespace {

namespace fs = std::filesystem;

// What a job saw of the common area when it ran.
struct JobRun {
  std::string module, chamada;
  // Read from the main window's Frm_Aguarde control at the moment the job starts.
  bool panel_visible = false;  // the main window's wait panel while the job ran
  // Gives the module alone when no W-CHAMADA was set, as in "04-ENTRADAS", and otherwise a form
  // such as "02-VENDAS VENDASG".
  std::string describe() const { return chamada.empty() ? module : module + " " + chamada; }
};

// A job window that notes its runs and takes `minutes` of clock time.
class NotingJob : public JobWindow {
 public:
  NotingJob(Program& p, std::string module, std::vector<JobRun>& runs, int& minutes, std::string main)
      : JobWindow(p, {module, {}}), module_(std::move(module)), runs_(runs), minutes_(minutes), main_(main) {}

 protected:
  void job() override {
    std::string chamada(trim(common().w_chamada.view()));
    // The main window is looked up by its module name at run time, so it must be open whenever a
    // job runs.
    auto* panel = static_cast<forms::Frame*>(runtime().window(main_)->control("Frm_Aguarde"));
    runs_.push_back({module_, chamada, panel->visible()});
    // minutes_ refers into the harness map, so a test can set a job's duration before the job
    // runs. The clock wait is what makes a check last past its tick.
    program().clock.wait(std::chrono::minutes(minutes_));
    close_form();
  }
  static std::string_view trim(std::string_view s) { return forms::trim_right(s); }

 private:
  std::string module_;
  std::vector<JobRun>& runs_;
  int& minutes_;
  std::string main_;
};

class Harness : public testing::TestProgram {
 public:
  explicit Harness(Edition e) : TestProgram(e), edition(monitor_edition(e)) {
    clock.set(2026, 3, 2, 7, 59, 0);
    runtime.register_window(edition.module, [this] { return std::make_unique<MainWindow>(program, edition); });
    runtime.register_window(LogWriter::kModule, [this] { return std::make_unique<LogWriter>(program, false); });
    for (const char* m : {"01-IMPORTAR", "02-VENDAS", "03-ENVIAR", "04-ENTRADAS", "05-TRANSFERENCIAS"})
      runtime.register_window(m, [this, m] { return std::make_unique<NotingJob>(program, m, runs, minutes[m], edition.module); });
  }

  const MonitorEdition& edition;
  std::vector<JobRun> runs;
  std::map<std::string, int> minutes;  // clock time each job takes

  MainWindow& window() { return *static_cast<MainWindow*>(runtime.window(edition.module)); }
  // Opens the main window 60 seconds before `hh:mm:ss`, so that its first check comes then.
  void start_before(int hh, int mm, int ss) {
    clock.set(2026, 3, 2, hh, mm, ss);
    // Stepping back 60 s lets the 60th tick land exactly on hh:mm:ss. start_before(10, 10, 0)
    // opens at 10:09:00 and checks at 10:10:00.
    clock.advance(std::chrono::seconds(-60));
    ASSERT_TRUE(runtime.open_form(edition.module));
  }
  std::vector<std::string> log_lines() {
    std::ifstream in(root / "C" / "VornelInformatica" / "Logs" / "LOGCRM_20260302.txt", std::ios::binary);
    std::vector<std::string> lines;
    // Trailing blanks are trimmed from each line before comparison.
    for (std::string l; std::getline(in, l);) lines.push_back(std::string(forms::trim_right(l)));
    return lines;
  }
  std::vector<std::string> described_runs() {
    std::vector<std::string> out;
    for (const JobRun& r : runs) out.push_back(r.describe());
    return out;
  }
};

class MainWindowTest : public ::testing::TestWithParam<Edition>, public Harness {
 protected:
  MainWindowTest() : Harness(GetParam()) {}
};

TEST_P(MainWindowTest, StartUpLogsThreeLinesAndShowsOneStatusLine) {
  ASSERT_TRUE(runtime.open_form(edition.module));
  const std::string stars(70, '*');
  // Each banner row comes back as the start time plus 70 stars, though start_up passes 210.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"075900 " + stars, "075900 PROGRAMA INICIADO", "075900 " + stars}));
  EXPECT_EQ(front.status_lines, std::vector<std::string>{"Sistema inicializado ..."});
  EXPECT_EQ(common.l_codiemp, edition.codiemp);
  EXPECT_EQ(window().frm_aguarde.left(), 8);
  EXPECT_EQ(window().frm_aguarde.top(), edition.wait_top);
  EXPECT_FALSE(window().frm_aguarde.visible());
  EXPECT_EQ(window().lv_proc.extended_style(), 0x61u);
  EXPECT_TRUE(window().cm_timer.enabled());
  EXPECT_EQ(common.w_versao, "");  // nothing set before the first check
}

TEST_P(MainWindowTest, TheFirstCheckComesWhenTheBarFirstReaches60) {
  ASSERT_TRUE(runtime.open_form(edition.module));
  // 59 ticks leave the bar at 59, one short of a check.
  runtime.run_for(59'000);
  EXPECT_EQ(window().cm_progress.value(), 59);
  EXPECT_EQ(common.w_versao, "");
  runtime.run_for(1000);  // 08:00:00: the check
  EXPECT_EQ(common.w_versao, "QIR 7.20");
  // LK-USUARIO holds MONITOR padded to 10 characters, and W-DATREF is the clock date as ddMMyyyy.
  EXPECT_EQ(std::as_const(common).lk(CommonArea::kLkUsuario), "MONITOR   ");
  EXPECT_EQ(common.w_datref, "02032026");
  EXPECT_EQ(common.w_ambiente, "OFICIAL");
  // The check ended at second 00, so reset_bar kept the 1 set by the check.
  EXPECT_EQ(window().cm_progress.value(), 1);
  EXPECT_FALSE(window().frm_aguarde.visible());
  EXPECT_TRUE(window().cm_timer.enabled());
}

struct CheckCase {
  Edition edition;
  int hh, mm;
  std::vector<std::string> runs;
  std::vector<std::string> status;  // after "Sistema inicializado ..."
};

// Names a case in test output by edition letter and HH:MM.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << (c.edition == Edition::kValmera ? "A " : "B ") << fmt::format("{:02}:{:02}", c.hh, c.mm);
}

class RuleTable : public ::testing::TestWithParam<CheckCase>, public Harness {
 protected:
  RuleTable() : Harness(GetParam().edition) {}
};

// Each case opens 60 s before HH:MM:00 and runs exactly one check. Jobs take no clock time, so
// every status line carries the rule minute. Every log line carries the stamp HHMM00 followed by
// that text in code page 1252.
TEST_P(RuleTable, RulesRunInTableOrderWithTheirStatusAndLogLines) {
  const CheckCase& c = GetParam();
  start_before(c.hh, c.mm, 0);
  // Start-up lines are skipped by counting them first.
  const auto log_before = log_lines().size();
  runtime.run_for(60'000);
  EXPECT_EQ(described_runs(), c.runs);
  for (const JobRun& r : runs) EXPECT_TRUE(r.panel_visible) << r.module;  // shown while a check runs
  EXPECT_FALSE(window().frm_aguarde.visible());
  std::vector<std::string> expected = {"Sistema inicializado ..."}, logged;
  for (const auto& s : c.status) {
    expected.push_back(fmt::format("{:02}:{:02} - {}", c.hh, c.mm, s));
    logged.push_back(fmt::format("{:02}{:02}00 {:02}:{:02} - {}", c.hh, c.mm, c.hh, c.mm, cp1252(s)));
  }
  std::vector<std::string> status;
  for (const auto& s : front.status_lines) status.push_back(utf8(s));
  EXPECT_EQ(status, expected);
  auto lines = log_lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(log_before), lines.end()), logged);
  EXPECT_EQ(common.w_versao, "QIR 7.20");  // set also when no rule matches
}

// Joins the status sequences of several rules in the order they run.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<std::string> kProducts = {"Produtos / Preços ...", ">>> Fim", "Transmitir p/ nuvem ...", ">>> Fim"};
const std::vector<std::string> kSales = {"Vendas - Gerar ...", ">>> Fim", "Transmitir p/ nuvem ...", ">>> Fim"};
// The general rule ends with ">>> Fim ...", unlike the others.
const std::vector<std::string> kGeneral = {"Cadastro - Geral ...", ">>> Fim ..."};
const std::vector<std::string> kEntries = {"Entradas ...", "Transferências ...", ">>> Fim"};

// In edition A, 08:00 matches products by minute 00 and general by 0800. 10:10 and 10:50 differ
// only in the sales W-CHAMADA, and 10:05 matches nothing. In edition B, entries and transfers run
// first at every ten-minute mark. Its sales steps set no W-CHAMADA, so its sales jobs show none at
// 12:30 and 10:10. Its general rule also matches 12:30 and 16:00.
INSTANTIATE_TEST_SUITE_P(
    Checks, RuleTable,
    ::testing::Values(
        CheckCase{Edition::kValmera, 8, 0, {"01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS", "01-IMPORTAR GERAL"},
                  cat({kProducts, kGeneral})},
        CheckCase{Edition::kValmera, 12, 30, {"02-VENDAS VENDAS", "03-ENVIAR VENDAS"}, kSales},
        CheckCase{Edition::kValmera, 10, 10, {"02-VENDAS VENDASG", "03-ENVIAR VENDASG"}, kSales},
        CheckCase{Edition::kValmera, 10, 50, {"02-VENDAS VENDAS", "03-ENVIAR VENDAS"}, kSales},
        CheckCase{Edition::kValmera, 16, 0, {"01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS"}, kProducts},
        CheckCase{Edition::kValmera, 10, 5, {}, {}},
        CheckCase{Edition::kTornavi, 8, 0,
                  {"04-ENTRADAS", "05-TRANSFERENCIAS", "01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS", "01-IMPORTAR GERAL"},
                  cat({kEntries, kProducts, kGeneral})},
        CheckCase{Edition::kTornavi, 16, 0,
                  {"04-ENTRADAS", "05-TRANSFERENCIAS", "01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS", "01-IMPORTAR GERAL"},
                  cat({kEntries, kProducts, kGeneral})},
        CheckCase{Edition::kTornavi, 12, 30,
                  {"04-ENTRADAS", "05-TRANSFERENCIAS", "02-VENDAS", "03-ENVIAR", "01-IMPORTAR GERAL"},
                  cat({kEntries, kSales, kGeneral})},
        CheckCase{Edition::kTornavi, 10, 10, {"04-ENTRADAS", "05-TRANSFERENCIAS", "02-VENDAS", "03-ENVIAR"},
                  cat({kEntries, kSales})},
        CheckCase{Edition::kTornavi, 10, 40,
                  {"04-ENTRADAS", "05-TRANSFERENCIAS", "01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS"},
                  cat({kEntries, kProducts})},
        CheckCase{Edition::kTornavi, 10, 5, {}, {}}),
    [](const auto& info) {
      // Produces names such as A_0800.
      return fmt::format("{}_{:02}{:02}", info.param.edition == Edition::kValmera ? "A" : "B", info.param.hh,
                         info.param.mm);
    });

TEST_P(MainWindowTest, BarResetFollowsTheSecondAfterTheRules) {
  // Pairs of check second and expected bar value. Seconds 15, 30 and 45 stay on the lower value
  // because each comparison is strict.
  const std::pair<int, int> table[] = {{0, 1}, {15, 1}, {16, 15}, {30, 15}, {31, 30}, {45, 30}, {46, 45}, {59, 45}};
  bool first = true;
  for (auto [second, value] : table) {
    SCOPED_TRACE(second);
    if (first) {
      start_before(10, 5, second);  // no rule at minute 05
      first = false;
    } else {
      // Later rounds set the clock 60 s before 10:05:ss, empty the bar, and turn the timer off and
      // on again so that 60 ticks again end on the check.
      clock.set(2026, 3, 2, 10, 4, second);
      window().cm_progress.set_value(0);
      window().cm_timer.set_enabled(false);
      window().cm_timer.set_enabled(true);
    }
    runtime.run_for(60'000);
    EXPECT_EQ(window().cm_progress.value(), value);
  }
}

TEST_P(MainWindowTest, ALongJobLogsItsEndAtTheLaterMinuteAndPassedRuleMinutesAreNotCaughtUp) {
  // With sales taking 3 minutes and the upload 8, the check started at 10:10:00 logs the sales end
  // at 10:13 and the upload end at 10:21.
  minutes["02-VENDAS"] = 3;
  minutes["03-ENVIAR"] = 8;  // the whole check ends at 10:21:00
  start_before(10, 10, 0);
  runtime.run_for(60'000);
  // Five more minutes of ticks reach only minutes that have no rules.
  runtime.run_for(5 * 60'000);
  std::vector<std::string> status;
  for (const auto& s : front.status_lines) status.push_back(utf8(s));
  std::vector<std::string> expected = {"Sistema inicializado ..."};
  if (edition.edition == Edition::kTornavi) {
    for (const char* s : {"10:10 - Entradas ...", "10:10 - Transferências ...", "10:10 - >>> Fim"}) expected.push_back(s);
  }
  for (const char* s : {"10:10 - Vendas - Gerar ...", "10:13 - >>> Fim", "10:13 - Transmitir p/ nuvem ...",
                        "10:21 - >>> Fim"})
    expected.push_back(s);
  EXPECT_EQ(status, expected);  // minute 20 passed during the upload: its rules never ran
  EXPECT_LT(runs.size(), 6u);
}

TEST_P(MainWindowTest, ManualGeneralUpdateAddsItsLineAndOpensTheImportWithGeral) {
  start_before(10, 5, 0);
  // Selecting the test option before the click makes W-AMBIENTE read TESTE.
  runtime.click(edition.module, "Rbt_TESTE");
  const auto log_before = log_lines();
  EXPECT_TRUE(runtime.click(edition.module, "Bt_ATUALIZAR"));
  EXPECT_EQ(utf8(front.status_lines.back()), "Atualização Geral comandada manualmente ...");
  std::vector<std::string> expected = {"01-IMPORTAR GERAL"};
  if (edition.edition == Edition::kTornavi) {
    expected.push_back("04-ENTRADAS GERAL");
    expected.push_back("05-TRANSFERENCIAS GERAL");
  }
  EXPECT_EQ(described_runs(), expected);
  EXPECT_FALSE(runs[0].panel_visible);  // only a check shows the wait panel
  EXPECT_EQ(common.w_ambiente, "TESTE");
  EXPECT_EQ(common.w_datref, "02032026");
  EXPECT_EQ(common.w_versao, "");  // only a check sets it
  // LK-USUARIO stays at ten blanks, since only a check writes MONITOR there.
  EXPECT_EQ(std::as_const(common).lk(CommonArea::kLkUsuario), "          ");
  EXPECT_EQ(log_lines(), log_before);
  // No tick has run since the window opened, so the bar is still 0.
  EXPECT_EQ(window().cm_progress.value(), 0);
  EXPECT_TRUE(window().cm_timer.enabled());
}

TEST_P(MainWindowTest, ForcedSalesLeaveNoTraceAndExistOnlyInEditionA) {
  start_before(10, 5, 0);
  const auto log_before = log_lines();
  const auto status_before = front.status_lines;
  const bool a = edition.edition == Edition::kValmera;
  // Edition B has neither button, so the shortcut and the click both report false and no job runs.
  EXPECT_EQ(runtime.shortcut(edition.module, "Ctrl+F5"), a);
  EXPECT_EQ(runtime.click(edition.module, "Bt_FORCAR1"), a);
  const std::vector<std::string> forced = {"02-VENDAS F5", "02-VENDAS F8"};
  EXPECT_EQ(described_runs(), a ? forced : std::vector<std::string>{});
  EXPECT_EQ(log_lines(), log_before);
  EXPECT_EQ(front.status_lines, status_before);
  EXPECT_TRUE(window().cm_timer.enabled());
}

TEST_P(MainWindowTest, AProgressBarClickBringsTheCheckFiveTicksLater) {
  start_before(10, 10, 0);
  runtime.run_for(60'000);  // 10:10:00, the rule minute's check; the bar reads 1
  const auto runs_after_first = runs.size();
  ASSERT_GT(runs_after_first, 0u);
  // Three ticks take the bar to 4 before the click sets 55.
  runtime.run_for(3000);
  EXPECT_TRUE(runtime.click(edition.module, "Cm_Progress"));
  EXPECT_EQ(window().cm_progress.value(), 55);
  // Four ticks reach 59, so no check comes yet.
  runtime.run_for(4000);
  EXPECT_EQ(runs.size(), runs_after_first);
  runtime.run_for(1000);  // 10:10:08: the same minute's rules run again
  EXPECT_EQ(runs.size(), 2 * runs_after_first);
}

TEST_P(MainWindowTest, ExitClosesTheWindowWithoutALogLine) {
  start_before(10, 5, 0);
  const auto log_before = log_lines();
  EXPECT_TRUE(runtime.click(edition.module, "Bt_Sair"));
  EXPECT_FALSE(runtime.is_open(edition.module));
  EXPECT_EQ(log_lines(), log_before);
}

// Each MainWindowTest runs once per edition, with the names A and B.
INSTANTIATE_TEST_SUITE_P(Editions, MainWindowTest, ::testing::Values(Edition::kValmera, Edition::kTornavi),
                         [](const auto& info) { return info.param == Edition::kValmera ? "A" : "B"; });

}  // namespace
}  // namespace qir::monitor
