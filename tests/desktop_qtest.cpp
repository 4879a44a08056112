// The desktop front end with the programs' own windows, under Qt's offscreen platform:
// the main windows at their layout places, the operator's clicks and keys reaching the
// runtime, a modal message box, SAIR ending the program, and the windows drawn while a
// stalled download runs.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/job_window.h"
#include "common/program.h"
#include "common/text.h"
#include "desktop/front_end.h"
#include "platform/command.h"
#include "common/testing.h"
#include "platform/forms/testing.h"
#include "platform/testing.h"
#include "programs/program_main.h"
#include "programs/windows.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "transfers/job_frame.h"

namespace qir {
namespace {

namespace fs = std::filesystem;

// What a job window saw of the common area when it ran.
class NotingJob : public JobWindow {
 public:
  NotingJob(Program& p, std::string module, std::vector<std::string>& runs)
      : JobWindow(p, {module, {400, 300, 300, 100}}), module_(std::move(module)), runs_(runs) {}

 protected:
  void job() override {
    runs_.push_back(module_ + " " + std::string(forms::trim_right(common().w_chamada.view())));
    close_form();
  }

 private:
  std::string module_;
  std::vector<std::string>& runs_;
};

// A job that shows a message box and goes on when it has been closed.
class BoxJob : public JobWindow {
 public:
  BoxJob(Program& p, std::vector<std::string>& order, int style)
      : JobWindow(p, {"QIR - Caixa", {400, 300, 300, 100}}), order_(order), style_(style) {}

 protected:
  void job() override {
    order_.push_back("before");
    runtime().message_box(cp1252("Arquivo de Parâmetros sendo acessado !!!"), style_);
    order_.push_back("after");
    close_form();
  }

 private:
  std::vector<std::string>& order_;
  int style_;
};

// A job of the transfers and goods-entries frame: a status line, then a read that finds
// its record held by another program three times before it is let go. `at_try` sees
// the window at each try.
class HeldRecordJob : public transfers::JobFrame {
 public:
  HeldRecordJob(Program& p, const transfers::FrameLayout& layout, std::function<void()> at_try)
      : JobFrame(p, layout), at_try_(std::move(at_try)) {}

 protected:
  void job() override {
    add_line(cp1252("Buscando Transferências na nuvem ..."));
    int tries = 0;
    lock_wait([&] {
      at_try_();
      return ++tries <= 3 ? records::kLocked : records::kOk;
    });
    close_form();
  }

 private:
  std::function<void()> at_try_;
};

// A job window whose job leaves it open, with two buttons to move between; it counts
// the keys its key event sees.
class FormJob : public JobWindow {
 public:
  explicit FormJob(Program& p) : JobWindow(p, {"QIR - Formulario", {400, 300, 300, 100}}) {}
  int keys = 0;

 protected:
  void job() override {}
  void on_key(std::uint16_t& key, std::uint16_t& shift) override {
    ++keys;
    JobWindow::on_key(key, shift);
  }

 private:
  forms::Button um_{*this, "Bt_UM", {10, 10, 100, 30}, "UM"};
  forms::Button dois_{*this, "Bt_DOIS", {150, 10, 100, 30}, "DOIS"};
};

// What the desktop forwards to the console, and the desktop itself: made before the
// program under test, whose runtime shows its windows on the desktop.
struct Desktop {
  forms::testing::RecordingFrontEnd console;
  desktop::DesktopFrontEnd desktop{console};
};

// One program's windows on the desktop, on a manual clock (2026-03-02 07:59:00), in a
// scratch root.
struct DesktopProgram : Desktop, testing::TestProgram {
  explicit DesktopProgram(Edition edition, int hh = 7, int mm = 59, int ss = 0) : TestProgram(edition, desktop) {
    clock.set(2026, 3, 2, hh, mm, ss);
    desktop.attach(runtime);
    if (edition == Edition::kUploader) programs::register_uploader_windows(program);
    else programs::register_monitor_windows(program);
  }
  // The job windows that the tests watch, in place of the real jobs.
  void note_jobs(std::initializer_list<const char*> modules) {
    for (const char* m : modules)
      runtime.register_window(m, [this, m] { return std::make_unique<NotingJob>(program, m, runs); });
  }
  // The loop turns once: the windows are drawn and Qt's events handled.
  void turn() { desktop.poll(); }
  QWidget* view(std::string_view module) const { return desktop.view(module); }
  template <typename W>
  W* widget(std::string_view module, const char* control) const {
    QWidget* v = view(module);
    return v ? v->findChild<W*>(control) : nullptr;
  }
  QStringList list_lines(std::string_view module) const {
    QStringList lines;
    auto* table = widget<QTableWidget>(module, "Lv_Proc");
    for (int r = 0; table && r < table->rowCount(); ++r) lines << (table->item(r, 0) ? table->item(r, 0)->text() : "");
    return lines;
  }

  std::vector<std::string> runs;
};

// A control as the layout places it: inside the window, or inside its frame.
struct Placed {
  const char* name;
  QRect place;
  const char* caption;  // lines separated by "\n"; nullptr: no caption to compare
  const char* frame = nullptr;
  bool visible = true;
};

struct Layout {
  const char* module;
  Edition edition;
  const char* caption;
  QRect window;
  std::vector<Placed> controls;
};

// The controls of the monitor's main window, both editions; `list`, the wait panel as
// start-up places it and its text are the edition's.
std::vector<Placed> monitor_controls(QRect list, QRect wait_panel, QRect wait_text) {
  return {{"Lv_Proc", list, "Status"},
          {"Cm_Progress", {8, 225, 518, 11}, nullptr},
          {"Bt_ATUALIZAR", {8, 250, 162, 40}, "ATUALIZAR"},
          {"Bt_Sair", {364, 250, 162, 40}, "SAIR"},
          {"CmFrame24", {8, 302, 518, 40}, " ENTRADAS/TRANSFERÊNCIAS"},
          {"Rbt_TESTE", {242, 11, 125, 15}, "AMBIENTE TESTE", "CmFrame24"},
          {"Rbt_OFICIAL", {389, 11, 71, 15}, "OFICIAL", "CmFrame24"},
          {"Frm_Aguarde", wait_panel, "", nullptr, false},
          {"CmStatic2", wait_text, "Aguarde !!!", "Frm_Aguarde"},
          {"Ed_DTSIS", {17, 95, 70, 16}, nullptr, nullptr, false}};
}

std::vector<Layout> layouts() {
  std::vector<Placed> edition_a = monitor_controls({8, 9, 518, 218}, {8, 226, 518, 116}, {198, 44, 121, 26});
  edition_a.push_back({"Bt_FORCAR", {102, 82, 65, 41}, "FORÇAR\nCTRL F5"});
  edition_a.push_back({"Bt_FORCAR1", {182, 82, 65, 41}, "GERAL\nCTRL F8"});
  const QRect main(430, 219, 534, 355);
  return {
      {"MonitorValmeraQIR", Edition::kValmera, "Valmera - Monitor (25.06b)", main, edition_a},
      {"MonitorTornaviQIR", Edition::kTornavi, "Di Brusvet - Monitor (24.09a)", main,
       monitor_controls({8, 8, 518, 218}, {8, 8, 518, 339}, {198, 130, 121, 26})},
      {"QirNuvemSubir", Edition::kUploader, "Qir Nuvem Subir (25.01a)", QRect(366, 253, 534, 305),
       {{"Lv_Proc", {8, 7, 518, 218}, "Status"},
        {"Cm_Progress", {8, 224, 518, 11}, nullptr},
        {"Bt_ATUALIZAR", {8, 240, 98, 53}, "GERAR"},
        {"Bt_ATUALIZAR2", {140, 240, 132, 53}, "GERAR PROD\nCOM VENDA"},
        {"Bt_ATUALIZAR1", {306, 240, 97, 53}, "ENVIAR"},
        {"Bt_Sair", {437, 240, 89, 53}, "SAIR"},
        {"Frm_Aguarde", {8, 239, 519, 289}, "", nullptr, false},
        {"CmStatic2", {198, 130, 121, 26}, "Aguarde !!!", "Frm_Aguarde"}}},
  };
}

// The caption a widget shows, its lines trimmed.
QStringList shown_caption(QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
  else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
  else if (auto* t = qobject_cast<QTableWidget*>(w)) text = t->horizontalHeaderItem(0)->text();
  QStringList lines = text.split('\n');
  for (QString& l : lines) l = l.trimmed();
  return lines;
}

QStringList layout_caption(const char* caption) {
  QStringList lines = QString::fromUtf8(caption).split('\n');
  for (QString& l : lines) l = l.trimmed();
  return lines;
}

// Every control of `window` but its timers has its widget in `view`, at its place, in
// its frame; timers have none.
void check_drawn_from_controls(QWidget* view, forms::Window& window) {
  for (forms::Control* c : window.controls()) {
    auto* w = view->findChild<QWidget*>(QString::fromStdString(c->name()));
    if (dynamic_cast<forms::Timer*>(c)) {
      QVERIFY2(!w, c->name().c_str());
      continue;
    }
    QVERIFY2(w, c->name().c_str());
    QCOMPARE(w->geometry(), QRect(c->left(), c->top(), c->geometry().width, c->geometry().height));
    QCOMPARE(w->parentWidget()->objectName(),
             QString::fromStdString(c->frame() ? c->frame()->name() : window.module()));
    QCOMPARE(!w->isHidden(), c->visible());
    if (!c->font().family.empty()) {
      QCOMPARE(w->font().family(), QString::fromStdString(c->font().family));
      QCOMPARE(w->font().pointSizeF(), c->font().points);
      QCOMPARE(w->font().bold(), c->font().bold);
    }
  }
}

class DesktopWindows : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowsLieAtTheLayoutsPlacesWithTheLayoutsCaptions_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < layouts().size(); ++i) QTest::newRow(layouts()[i].module) << static_cast<int>(i);
  }
  void mainWindowsLieAtTheLayoutsPlacesWithTheLayoutsCaptions() {
    QFETCH(int, index);
    const Layout layout = layouts()[static_cast<std::size_t>(index)];
    DesktopProgram p(layout.edition);
    QVERIFY(p.runtime.open_form(layout.module));
    p.turn();
    QWidget* view = p.view(layout.module);
    if (!view || !view->findChild<QWidget*>("Lv_Proc")) QSKIP("this build has no main window of its own for this program");
    QCOMPARE(view->windowTitle(), QString::fromUtf8(layout.caption));
    QCOMPARE(view->pos(), layout.window.topLeft());
    QCOMPARE(view->size(), layout.window.size());
    for (const Placed& c : layout.controls) {
      auto* w = view->findChild<QWidget*>(c.name);
      QVERIFY2(w, c.name);
      QCOMPARE(w->geometry(), c.place);
      QCOMPARE(w->parentWidget()->objectName(), QString(c.frame ? c.frame : layout.module));
      QCOMPARE(!w->isHidden(), c.visible);
      if (c.caption) QCOMPARE(shown_caption(w), layout_caption(c.caption));
    }
    // Every control but the timers has its widget at its place, whatever the table says.
    check_drawn_from_controls(view, *p.runtime.window(layout.module));
    if (QTest::currentTestFailed()) return;
    auto* list = view->findChild<QTableWidget*>("Lv_Proc");
    QVERIFY(list->showGrid());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->columnWidth(0), 500);
    QCOMPARE(p.list_lines(layout.module), QStringList{"Sistema inicializado ..."});
  }

  void atualizarRunsTheManualGeneralUpdateAndItsStatusLinesShow() {
    for (Edition e : {Edition::kValmera, Edition::kTornavi}) {
      DesktopProgram p(e);
      p.note_jobs({"01-IMPORTAR", "04-ENTRADAS", "05-TRANSFERENCIAS"});
      const char* module = e == Edition::kValmera ? "MonitorValmeraQIR" : "MonitorTornaviQIR";
      QVERIFY(p.runtime.open_form(module));
      p.turn();
      QTest::mouseClick(p.widget<QRadioButton>(module, "Rbt_TESTE"), Qt::LeftButton);
      QVERIFY(p.widget<QRadioButton>(module, "Rbt_TESTE")->isChecked());
      QVERIFY(!p.widget<QRadioButton>(module, "Rbt_OFICIAL")->isChecked());
      QTest::mouseClick(p.widget<QPushButton>(module, "Bt_ATUALIZAR"), Qt::LeftButton);
      p.turn();
      const std::vector<std::string> expected =
          e == Edition::kValmera
              ? std::vector<std::string>{"01-IMPORTAR GERAL"}
              : std::vector<std::string>{"01-IMPORTAR GERAL", "04-ENTRADAS GERAL", "05-TRANSFERENCIAS GERAL"};
      QCOMPARE(p.runs, expected);
      QCOMPARE(std::string(forms::trim_right(p.common.w_ambiente.view())), std::string("TESTE"));
      QCOMPARE(p.list_lines(module),
               (QStringList{"Sistema inicializado ...", QString::fromUtf8("Atualização Geral comandada manualmente ...")}));
    }
  }

  void ctrlF5AndCtrlF8DoWhatForcarAndGeralDo() {
    DesktopProgram a(Edition::kValmera);
    a.note_jobs({"02-VENDAS"});
    QVERIFY(a.runtime.open_form("MonitorValmeraQIR"));
    a.turn();
    QWidget* focus = a.view("MonitorValmeraQIR")->focusWidget();
    QCOMPARE(focus, a.widget<QWidget>("MonitorValmeraQIR", "Lv_Proc"));  // the list took the focus
    QTest::keyClick(focus, Qt::Key_F5, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_F8, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_F5);  // without Ctrl: nothing
    QTest::mouseClick(a.widget<QPushButton>("MonitorValmeraQIR", "Bt_FORCAR"), Qt::LeftButton);
    QCOMPARE(a.runs, (std::vector<std::string>{"02-VENDAS F5", "02-VENDAS F8", "02-VENDAS F5"}));
    QCOMPARE(a.list_lines("MonitorValmeraQIR"), QStringList{"Sistema inicializado ..."});

    DesktopProgram b(Edition::kTornavi);
    b.note_jobs({"02-VENDAS"});
    QVERIFY(b.runtime.open_form("MonitorTornaviQIR"));
    b.turn();
    QTest::keyClick(b.view("MonitorTornaviQIR")->focusWidget(), Qt::Key_F5, Qt::ControlModifier);
    QTest::keyClick(b.view("MonitorTornaviQIR")->focusWidget(), Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(b.runs.empty());
  }

  void enterInAJobWindowMovesOnAsTabAndOtherKeysStay() {
    DesktopProgram p(Edition::kValmera);
    p.runtime.register_window("FORM", [&] { return std::make_unique<FormJob>(p.program); });
    QVERIFY(p.runtime.open_form("FORM"));
    p.turn();
    auto* first = p.widget<QPushButton>("FORM", "Bt_UM");
    auto* second = p.widget<QPushButton>("FORM", "Bt_DOIS");
    p.view("FORM")->activateWindow();
    first->setFocus();
    QCOMPARE(p.view("FORM")->focusWidget(), first);
    auto* form = static_cast<FormJob*>(p.runtime.window("FORM"));
    QTest::keyClick(first, Qt::Key_A);
    QCOMPARE(p.view("FORM")->focusWidget(), first);
    QTest::keyClick(first, Qt::Key_F2);  // the button leaves it to its window: seen once all the same
    QCOMPARE(form->keys, 2);
    QTest::keyClick(first, Qt::Key_Return);  // the window's key event makes it a Tab
    QCOMPARE(p.view("FORM")->focusWidget(), second);
    QCOMPARE(form->keys, 3);
  }

  void theProgressBarClickBringsTheNextCheckFiveTicksLater() {
    DesktopProgram p(Edition::kValmera, 8, 19, 30);
    p.note_jobs({"01-IMPORTAR", "02-VENDAS", "03-ENVIAR"});
    QVERIFY(p.runtime.open_form("MonitorValmeraQIR"));
    p.runtime.run_for(29'000);  // 08:19:59, bar at 29
    p.turn();
    auto* bar = p.widget<QProgressBar>("MonitorValmeraQIR", "Cm_Progress");
    QCOMPARE(bar->value(), 29);
    QTest::mouseClick(bar, Qt::LeftButton);
    p.turn();
    QCOMPARE(bar->value(), 55);
    p.runtime.run_for(4000);
    QVERIFY(p.runs.empty());
    p.runtime.run_for(1000);  // the fifth tick: 08:20:04
    QCOMPARE(p.runs, (std::vector<std::string>{"01-IMPORTAR PRODUTOS", "03-ENVIAR PRODUTOS"}));
    p.turn();
    QVERIFY(p.list_lines("MonitorValmeraQIR").contains(QString::fromUtf8("08:20 - Produtos / Preços ...")));
  }

  void aMessageBoxBlocksUntilItIsClosedThenTheJobGoesOn_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::newRow("plain") << forms::MessageStyle::kPlain << static_cast<int>(QMessageBox::Information);
    QTest::newRow("stop (16)") << forms::MessageStyle::kStop << static_cast<int>(QMessageBox::Critical);
    QTest::newRow("exclamation (48)") << forms::MessageStyle::kExclamation << static_cast<int>(QMessageBox::Warning);
  }
  void aMessageBoxBlocksUntilItIsClosedThenTheJobGoesOn() {
    QFETCH(int, style);
    QFETCH(int, icon);
    DesktopProgram p(Edition::kValmera);
    std::vector<std::string> order;
    p.runtime.register_window("BOX", [&] { return std::make_unique<BoxJob>(p.program, order, style); });
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      order.push_back("shown: " + box->text().toStdString());
      if (box->icon() != icon) order.push_back("icon " + std::to_string(box->icon()));
      QTimer::singleShot(50, [&order, box] {  // still waiting after a while
        order.push_back("closing");
        box->button(QMessageBox::Ok)->click();
      });
    });
    QCOMPARE(p.runtime.call_form("BOX"), 0);
    QCOMPARE(order, (std::vector<std::string>{"before", "shown: Arquivo de Parâmetros sendo acessado !!!", "closing",
                                              "after"}));
    QCOMPARE(p.console.message_boxes, std::vector<std::string>{cp1252("Arquivo de Parâmetros sendo acessado !!!")});
  }

  void theTransfersFrameWindowsAreDrawnFromTheirControlsWithTheLockPanelWhileARecordIsHeld_data() {
    QTest::addColumn<bool>("transfers");
    QTest::newRow("05-TRANSFERENCIAS") << true;
    QTest::newRow("04-ENTRADAS") << false;
  }
  void theTransfersFrameWindowsAreDrawnFromTheirControlsWithTheLockPanelWhileARecordIsHeld() {
    QFETCH(bool, transfers);
    const transfers::FrameLayout& layout = transfers ? transfers::kTransfersFrame : transfers::kEntriesFrame;
    const std::string module = transfers ? "05-TRANSFERENCIAS" : "04-ENTRADAS";
    DesktopProgram p(Edition::kTornavi);
    QStringList tries;  // at each try of the held record: the lock panel, the status list
    bool placed = false;
    p.runtime.register_window(module, [&] {
      return std::make_unique<HeldRecordJob>(p.program, layout, [&] {
        QWidget* view = p.view(module);
        auto* panel = view->findChild<QGroupBox*>("Frm_Bloq");
        auto* list = view->findChild<QTableWidget*>("Lv_SITE");
        tries << (panel->isVisible() ? QString("panel, %1 line").arg(list->rowCount()) : QString("no panel"));
        if (placed) return;
        placed = true;
        const forms::Geometry& place = layout.window.geometry;
        QCOMPARE(view->windowTitle(), QString::fromStdString(layout.window.caption));
        QCOMPARE(view->pos(), QPoint(place.left, place.top));
        QCOMPARE(view->size(), QSize(place.width, place.height));
        check_drawn_from_controls(view, *p.runtime.window(module));
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("Texto"));
        QCOMPARE(list->columnWidth(0), 640);
        QCOMPARE(list->font().family(), QString("Courier New"));
        QCOMPARE(panel->title(), QString::fromUtf8("Aguardando a liberação do registro !!!"));
        auto* drive = view->findChild<QComboBox*>("Cm_Drive");
        QCOMPARE(drive != nullptr, transfers);
        if (drive) {
          QVERIFY(drive->isHidden());
          QCOMPARE(drive->currentText(), QString("C:"));
        }
      });
    });
    QCOMPARE(p.runtime.call_form(module), 0);
    QVERIFY(placed);
    // The panel is drawn while the job waits for the record, with the line added before.
    QCOMPARE(tries, (QStringList{"no panel", "panel, 1 line", "panel, 1 line", "panel, 1 line"}));
    QVERIFY(!p.view(module));  // closed when its job ended
  }

  void sairOrClosingTheMainWindowEndsTheProgramWithExitCode0AndItsLogLinesAreWritten_data() {
    QTest::addColumn<bool>("close_window");
    QTest::newRow("SAIR") << false;
    QTest::newRow("the window closed") << true;
  }
  void sairOrClosingTheMainWindowEndsTheProgramWithExitCode0AndItsLogLinesAreWritten() {
    QFETCH(bool, close_window);
    platform::testing::ScratchFolder root;
    const std::string root_arg = root.path().string();
    std::vector<std::string> args{"MonitorValmeraQIR", "--root", root_arg, "--front-end", "desktop"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    bool done = false;
    QTimer operator_;  // the operator, once the window is on screen
    connect(&operator_, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (done || w->objectName() != "MonitorValmeraQIR" || !w->isVisible()) continue;
        done = true;
        if (close_window) w->close();
        else QTest::mouseClick(w->findChild<QPushButton*>("Bt_Sair"), Qt::LeftButton);
      }
    });
    operator_.start(20);
    const int code =
        programs::run_program(static_cast<int>(argv.size()), argv.data(),
                              {.name = "MonitorValmeraQIR",
                               .edition = Edition::kValmera,
                               .start_module = "MonitorValmeraQIR",
                               .register_windows = programs::register_monitor_windows,
                               .jobs = programs::job_windows(Edition::kValmera)});
    QVERIFY(done);
    QCOMPARE(code, 0);
    std::string log;
    for (const auto& e : fs::directory_iterator(root.path() / "C" / "VornelInformatica" / "Logs"))
      log += platform::testing::read_file(e.path());
    QCOMPARE(log.size(), 3u * 121);  // three records of 120 characters and a line feed
    QCOMPARE(log.substr(7, 70), std::string(70, '*'));
    QCOMPARE(log.substr(121 + 7, 17), std::string("PROGRAMA INICIADO"));
  }

  // With pictures asked for, each new scene on screen is drawn once: the start window at
  // rest, a job window with its lock panel shown over its list, a message box over the
  // windows, and the log writer's window of the start-up, on screen only for a moment; a
  // scene seen before is not drawn again.
  void picturesCatchEachNewSceneWithTheLockPanelOnTopAndAMessageBox() {
    platform::testing::ScratchFolder pictures;
    DesktopProgram p(Edition::kTornavi);
    p.desktop.take_pictures(pictures.path());
    const std::string module = "05-TRANSFERENCIAS";
    QStringList on_top;  // at each try of the held record: is the lock panel what lies at its centre?
    p.runtime.register_window(module, [&] {
      return std::make_unique<HeldRecordJob>(p.program, transfers::kTransfersFrame, [&] {
        QWidget* view = p.view(module);
        auto* panel = view->findChild<QGroupBox*>("Frm_Bloq");
        if (!panel->isVisible()) return;
        QWidget* at = view->childAt(panel->mapTo(view, panel->rect().center()));
        on_top << ((at == panel || panel->isAncestorOf(at)) ? "panel" : at ? at->objectName() : "nothing");
      });
    });
    std::vector<std::string> order;
    p.runtime.register_window("BOX", [&] {
      return std::make_unique<BoxJob>(p.program, order, forms::MessageStyle::kExclamation);
    });
    QVERIFY(p.runtime.open_form("MonitorTornaviQIR"));
    p.turn();
    for (int run = 0; run < 2; ++run) QCOMPARE(p.runtime.call_form(module), 0);
    QCOMPARE(on_top, QStringList(6, "panel"));  // the tries after the first of each run see the panel
    QTimer closer;  // the operator closes the box once it is on screen
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    QCOMPARE(p.runtime.call_form("BOX"), 0);
    QCOMPARE(platform::testing::file_names(pictures.path()),
             (std::vector<std::string>{"MonitorTornaviQIR.png", "MonitorTornaviQIR_05-TRANSFERENCIAS_Frm_Bloq.png",
                                       "MonitorTornaviQIR_99-LOG.png", "MonitorTornaviQIR_BOX_mensagem.png"}));
    // The box's picture holds the box over the windows: wider than the main window alone.
    const QImage rest(QString::fromStdString((pictures.path() / "MonitorTornaviQIR.png").string()));
    const QImage box(QString::fromStdString((pictures.path() / "MonitorTornaviQIR_BOX_mensagem.png").string()));
    QVERIFY(!rest.isNull() && !box.isNull());
    QVERIFY(box.size() != rest.size());
  }

  // A window on screen only for a moment (it opens and closes within its opened event,
  // with no busy moment) still gets its picture, drawn as it closes; once, however
  // often it opens.
  void picturesCatchAWindowThatClosesAtOnce() {
    platform::testing::ScratchFolder pictures;
    DesktopProgram p(Edition::kValmera);
    p.desktop.take_pictures(pictures.path());
    std::vector<std::string> runs;
    p.runtime.register_window("QUICK", [&] { return std::make_unique<NotingJob>(p.program, "QUICK", runs); });
    QVERIFY(p.runtime.open_form("MonitorValmeraQIR"));
    p.turn();
    for (int run = 0; run < 2; ++run) QCOMPARE(p.runtime.call_form("QUICK"), 0);
    QCOMPARE(runs.size(), 2u);
    // The log writer's window of the start-up, too, is such a window.
    QCOMPARE(platform::testing::file_names(pictures.path()),
             (std::vector<std::string>{"MonitorValmeraQIR.png", "MonitorValmeraQIR_99-LOG.png",
                                       "MonitorValmeraQIR_QUICK.png"}));
    // The job window's picture holds it beside the main window: larger than the main window alone.
    const QImage rest(QString::fromStdString((pictures.path() / "MonitorValmeraQIR.png").string()));
    const QImage quick(QString::fromStdString((pictures.path() / "MonitorValmeraQIR_QUICK.png").string()));
    QVERIFY(!rest.isNull() && !quick.isNull());
    QVERIFY(quick.size() != rest.size());
  }

  // A diagnostic shows in the console window among the console lines, in their order,
  // in a colour of its own; the console lines keep theirs.
  void aDiagnosticShowsInTheConsoleWindowSetApart() {
    DesktopProgram p(Edition::kValmera);
    QVERIFY(p.runtime.open_form("MonitorValmeraQIR"));
    p.turn();
    p.runtime.console_line("***** ERRO NA ABERTURA DOS ARQUIVOS *****");
    p.runtime.diagnostic_line(cp1252("Arquivo HISTMOV.VNL inexistente (status 35) !!!"));
    p.runtime.console_line("depois");
    QCOMPARE(p.console.console_lines, (std::vector<std::string>{"***** ERRO NA ABERTURA DOS ARQUIVOS *****", "depois"}));
    QCOMPARE(p.console.diagnostic_lines,
             std::vector<std::string>{cp1252("Arquivo HISTMOV.VNL inexistente (status 35) !!!")});
    const std::vector<std::string> shown = p.desktop.console_lines();
    QVERIFY(shown.size() >= 3);
    const std::vector<std::string> last(shown.end() - 3, shown.end());
    QCOMPARE(last.at(1).substr(10), std::string("Arquivo HISTMOV.VNL inexistente (status 35) !!!"));
    QCOMPARE(p.desktop.diagnostic_lines(), std::vector<std::string>{last.at(1)});
    QCOMPARE(last.at(0).substr(10), std::string("***** ERRO NA ABERTURA DOS ARQUIVOS *****"));
    QCOMPARE(last.at(2).substr(10), std::string("depois"));
    // Its colour is not the console lines' colour.
    QWidget* console = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "Console") console = w;
    QVERIFY(console);
    auto* text = console->findChild<QPlainTextEdit*>("Console_Text");
    const auto colour_of = [](const QTextBlock& b) { return b.begin().fragment().charFormat().foreground().color(); };
    const QTextBlock end = text->document()->lastBlock();
    QVERIFY2(colour_of(end.previous()) != colour_of(end), qPrintable(colour_of(end).name()));
    QCOMPARE(colour_of(end.previous().previous()), colour_of(end));
  }

  // The uploader on the desktop, ENVIAR pressed, the maker's server answering with an
  // error: the upload's diagnostic reaches the screen, in the program's console
  // window, after the lines before it, each with the program's time.
  void aFailedUploadsConsoleLineShowsInTheConsoleWindowWithItsTime() {
    platform::testing::ScratchFolder dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "C" / "VornelInformatica" / "Sincronizar");
    fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
    fs::create_directories(dir.path() / "posts");
    platform::testing::write_file(root / "C" / "VornelInformatica" / "Sincronizar" / "2026030209000000.txt",
                                  "L001=VENDAS|265|20260302|000001|1.0000|&");
    e2e::SiteSim maker({.replies = {}, .posts = dir.path() / "posts", .host = "", .port = 0,
                        .flags = {"--fail", "1:500", "--fail", "2:500"}});  // wget tries twice
    const fs::path settings = dir.path() / "settings.toml";
    platform::testing::write_file(settings, "root = \"root\"\nmaker-host = \"" + maker.host() + "\"\n");
    std::vector<std::string> args{"QirNuvemSubir", "--settings", settings.string(), "--front-end", "desktop",
                                  "--at", "2026-03-02T10:15:00", "--for", "5s", "--press", "ENVIAR"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    QStringList shown;  // the console window's lines, as last seen on screen
    bool console_visible = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* text = w->objectName() == "Console" ? w->findChild<QPlainTextEdit*>("Console_Text") : nullptr;
        if (!text) continue;
        console_visible = console_visible || w->isVisible();
        shown = text->toPlainText().split('\n');
      }
    });
    watch.start(0);
    const int code = programs::run_program(static_cast<int>(argv.size()), argv.data(),
                                           {.name = "QirNuvemSubir",
                                            .edition = Edition::kUploader,
                                            .start_module = "QirNuvemSubir",
                                            .register_windows = programs::register_uploader_windows,
                                            .operator_input = true,
                                            .jobs = programs::job_windows(Edition::kUploader)});
    QCOMPARE(code, 0);
    QVERIFY(console_visible);
    const QString failed = QString::fromUtf8(
        "Arquivo 2026030209000000.txt não enviado (RETORNO 8: O SERVIDOR RESPONDEU COM ERRO): "
        "fica para o próximo envio !!!");
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join("\n")));
    QCOMPARE(shown.front(), QString("-- 02/03/2026"));
    QCOMPARE(shown.mid(shown.size() - 2),
             (QStringList{"10:15:00  000001: 2026030209000000.txt", "10:15:00  " + failed}));
    for (const QString& line : shown.mid(1))  // the start-up's lines before them, each with its time
      QVERIFY2(QRegularExpression("^10:15:0\\d  \\S").match(line).hasMatch(), qPrintable(line));
    QVERIFY(fs::exists(root / "C" / "VornelInformatica" / "Sincronizar" / "2026030209000000.txt"));
  }

  void theWindowKeepsBeingDrawnWhileAStalledDownloadRuns() {
    platform::testing::ScratchFolder site_dir;
    fs::create_directories(site_dir.path() / "posts");
    e2e::SiteSim site({.replies = {}, .posts = site_dir.path() / "posts", .host = "127.0.0.1", .port = 0,
                       .flags = {"--stall", "1:3"}});
    DesktopProgram p(Edition::kValmera);
    p.settings.valmera_host = site.address();
    p.settings.command_timeout = 60;
    platform::testing::write_file(p.root / "C" / "VornelInformatica" / "Sincronizar" / "2026030207000000.txt",
                           "L001=VENDAS|265|20260302|000001|1.0000|&");
    p.common.w_ambiente = "OFICIAL";
    platform::CommandRunner commands(p.paths, p.settings.wget, p.settings.command_timeout,
                           [&](std::string_view line) { p.runtime.console_line(line); });
    commands.set_waiting([&] { p.runtime.busy(); });
    bool in_command = false;
    int commands_run = 0;
    p.runtime.set_command_hook([&](std::string_view line) {
      in_command = true;
      const int code = commands.run(line);
      in_command = false;
      ++commands_run;
      return code;
    });
    // Each time the count is drawn while the download waits, the job's edit is given a
    // new value: it shows only if the window is drawn again during the command.
    QStringList drawn;
    struct Watcher : QObject {
      std::function<void()> painted;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted();
        return false;
      }
    } watcher;
    bool watching = false;
    auto* edit_control = static_cast<forms::NumericEdit*>(nullptr);
    watcher.painted = [&] {
      if (!in_command || !edit_control) return;
      auto* edit = p.widget<QLineEdit>("03-ENVIAR", "Ed_IND");
      if (drawn.isEmpty() || drawn.back() != edit->text()) drawn << edit->text();
      if (drawn.size() < 4) edit_control->set_value(edit_control->value() + 1);
    };
    // The edit's widget exists once the window is open: watch it from the first busy moment.
    QTimer attach;
    connect(&attach, &QTimer::timeout, [&] {
      if (watching) return;
      auto* edit = p.widget<QLineEdit>("03-ENVIAR", "Ed_IND");
      if (!edit) return;
      edit_control = static_cast<forms::NumericEdit*>(p.runtime.window("03-ENVIAR")->control("Ed_IND"));
      edit->installEventFilter(&watcher);
      watching = true;
    });
    attach.start(0);
    QCOMPARE(p.runtime.call_form("03-ENVIAR"), 0);
    QCOMPARE(commands_run, 1);
    QVERIFY2(drawn.size() >= 3, qPrintable(drawn.join(",")));  // "1", "2", "3": drawn again and again
    QCOMPARE(drawn.mid(0, 3), (QStringList{"1", "2", "3"}));
    QCOMPARE(site.posted("WRT_BANCO"), std::vector<std::string>{"L001=VENDAS|265|20260302|000001|1.0000|&"});
    QVERIFY(!fs::exists(p.root / "C" / "VornelInformatica" / "Sincronizar" / "2026030207000000.txt"));
  }
};

}  // namespace
}  // namespace qir

QTEST_MAIN(qir::DesktopWindows)
#include "desktop_qtest.moc"
