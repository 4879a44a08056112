/*
 * Tests the main window against a test runtime: the start-up log lines, its status line and
 * control state, each button's effect, the progress-bar click, SAIR and the layout. The fixture
 * registers the main window and puts NotingJob in place of both job modules. Each NotingJob notes
 * its module and the W-CHAMADA it saw, then closes at once, so a click's outcome is read from
 * runs, and the called window is already closed when click returns.
 */
#include "uploader/main_window.h"

#include <gtest/gtest.h>

#include "uploader/register_export.h"
#include "uploader/test_support.h"

namespace qir::uploader {
namespace {
namespace fs = std::filesystem;

// A job window that notes, at each opening, its module and W-CHAMADA.
class NotingJob : public JobWindow {
 public:
  // The module name also serves as the job window's caption, with an empty geometry. runs_ is
  // borrowed from the fixture, which outlives every job.
  NotingJob(Program& p, std::string module, std::vector<std::string>& runs)
      : JobWindow(p, {module, {}}), module_(std::move(module)), runs_(runs) {}

 protected:
  void job() override {
    // The brackets show W-CHAMADA at its full field width, which is why the expected runs carry
    // trailing blanks: GERAL is padded to ten characters.
    runs_.push_back(module_ + " [" + common().w_chamada.str() + "]");
    close_form();
  }

 private:
  std::string module_;
  std::vector<std::string>& runs_;
};

class MainWindowTest : public testing::UploaderTest {
 protected:
  MainWindowTest() {
    register_main_window(program);
    for (const char* m : {kExportModule, "02-ENVIAR"})
      runtime.register_window(m, [this, m] { return std::make_unique<NotingJob>(program, m, runs); });
  }
  // The cast is valid only while the main window is open, so it is called after start() and never
  // after SAIR closes it.
  MainWindow& window() { return *static_cast<MainWindow*>(runtime.window(kMainModule)); }
  void start() { ASSERT_TRUE(runtime.open_form(kMainModule)); }

  std::vector<std::string> runs;
};

TEST_F(MainWindowTest, StartUpLogsThreeLinesThenShowsItsOneStatusLine) {
  start();
  const std::string stars(210, '*');
  EXPECT_EQ(log, (std::vector<std::string>{stars, "PROGRAMA INICIADO", stars}));
  EXPECT_EQ(front.status_lines, std::vector<std::string>{"Sistema inicializado ..."});
  // The list view keeps the status text at its own 24-character width, while front.status_lines
  // keeps the text as given.
  EXPECT_EQ(window().lv_proc.lines(), std::vector<std::string>{padded("Sistema inicializado ...", 24)});
  EXPECT_EQ(common.l_codiemp, "000265");
  EXPECT_EQ(window().lv_proc.extended_style(), 0x61u);
  EXPECT_TRUE(window().lv_proc.focused());
  EXPECT_EQ(window().frm_aguarde.left(), 8);
  EXPECT_EQ(window().frm_aguarde.top(), 239);
  EXPECT_FALSE(window().frm_aguarde.visible());
  EXPECT_EQ(window().cm_progress.value(), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(window().is_open());  // it waits for the operator
  // The log folder is there before the first log line, as the monitors make it.
  EXPECT_TRUE(fs::is_directory(root / "C" / "VornelInformatica" / "Logs"));
}

TEST_F(MainWindowTest, EachButtonOpensItsJobWithItsCallAndLeavesNoLine) {
  start();
  // Taken after start, so the loop can show that no button adds a log line.
  const auto log_before = log;
  struct Case {
    const char* button;
    const char* run;
  } cases[] = {
      {"Bt_ATUALIZAR", "01-GERAR [GERAL     ]"},
      {"Bt_ATUALIZAR2", "01-GERAR [COM_VENDA ]"},
      {"Bt_ATUALIZAR1", "02-ENVIAR [COM_VENDA ]"},  // W-CHAMADA is left as the last export set it
      {"Bt_ATUALIZAR", "01-GERAR [GERAL     ]"},    // twice: a second run
  };
  // runs is cleared for each case, so each click must yield exactly one run. The fourth case shows
  // that a repeated button runs again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    runs.clear();
    EXPECT_TRUE(runtime.click(kMainModule, c.button));
    EXPECT_EQ(runs, std::vector<std::string>{c.run});
    // The job closed itself inside the click, so the export module is no longer open when click
    // returns.
    EXPECT_FALSE(runtime.is_open(kExportModule));
    EXPECT_TRUE(window().is_open());
  }
  EXPECT_EQ(log, log_before);
  EXPECT_EQ(front.status_lines.size(), 1u);
  EXPECT_TRUE(front.message_boxes.empty());
}

TEST_F(MainWindowTest, AProgressBarClickSetsFiftyFiveAndStartsNothing) {
  start();
  EXPECT_TRUE(runtime.click(kMainModule, "Cm_Progress"));
  EXPECT_EQ(window().cm_progress.value(), 55);
  // Advances the runtime with no event of the window's own. The unchanged runs and three log lines
  // show that nothing starts by itself.
  runtime.run_for(120'000);  // no timer: nothing happens by itself
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(MainWindowTest, SairEndsTheWindowWithoutALogLine) {
  start();
  EXPECT_TRUE(runtime.click(kMainModule, "Bt_Sair"));
  EXPECT_FALSE(runtime.is_open(kMainModule));
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(MainWindowTest, LayoutGeometryAndCaptions) {
  start();
  EXPECT_EQ(window().layout().caption, "Qir Nuvem Subir (25.01a)");
  const auto g = window().layout().geometry;
  EXPECT_EQ((std::vector<int>{g.left, g.top, g.width, g.height}), (std::vector<int>{366, 253, 534, 305}));
  std::vector<std::string> captions;
  for (auto* b : {&window().bt_atualizar, &window().bt_atualizar2, &window().bt_atualizar1, &window().bt_sair})
    captions.push_back(b->caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"GERAR", "GERAR PROD \nCOM VENDA", "ENVIAR", "SAIR"}));
  EXPECT_EQ(window().cm_progress.maximum(), 60);
  EXPECT_EQ(window().lv_proc.column_caption(), "Status");
}

}  // namespace
}  // namespace qir::uploader
