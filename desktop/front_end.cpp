#include "desktop/front_end.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "desktop/console_view.h"
#include "desktop/pictures.h"
#include "desktop/window_view.h"

namespace qir::desktop {
namespace {

constexpr double kDialogPoints = 8.25;  // the windows' dialog font
constexpr int kStopCheckMs = 100;       // how often an open message box looks for a stop
constexpr std::chrono::milliseconds kBusyEvery{30};  // a busy job's windows are drawn at most this often

// Qt ends the program when it cannot open the display: say how to run without one.
void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "The desktop cannot be shown here; run with --front-end console.\n");
    std::_Exit(2);
  }
}

}  // namespace

struct DesktopFrontEnd::Impl {
  explicit Impl(forms::FrontEnd& console) : console(console) {}

  // Every open window drawn as its controls stand, and shown.
  void sync() {
    for (const QPointer<WindowView>& v : views) {
      if (!v) continue;
      v->sync();
      if (v->isHidden()) v->show();
    }
  }
  // After an operator event: the idle wait ends, so the loop looks again at what is due.
  void acted() {
    if (idle_loop) idle_loop->quit();
  }
  // A picture named `name` of the windows on screen (and `over` them, a message box),
  // the first time that name comes.
  void picture(const std::string& name, QWidget* over = nullptr) {
    if (!pictures || taken.count(name)) return;
    std::vector<QWidget*> shown;
    for (const QPointer<WindowView>& v : views)
      if (v && v->isVisible()) shown.push_back(v);
    if (over) shown.push_back(over);
    if (shown.empty()) return;
    taken.insert(name);
    for (const QPointer<WindowView>& v : views)
      if (v && v->isVisible()) pictured.insert(&v->window());
    save_picture(name, shown);
  }
  void save_picture(const std::string& name, const std::vector<QWidget*>& shown) {
    const std::filesystem::path file = *pictures / (name + ".png");
    if (!picture_of(shown).save(QString::fromStdString(file.string()), "PNG"))
      console.diagnostic_line(cp1252("Figura não gravada: " + file.string()));
  }
  // What is on screen, as a name: the open windows' modules, outermost first, each job
  // window followed by the panels that its layout hides and that show now (the lock
  // panel "Frm_Bloq"), joined by "_". The start window's wait panel, which covers its
  // buttons at every check, names nothing.
  std::string scene() const {
    std::string name;
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (!views[i]) continue;
      forms::Window& w = views[i]->window();
      name += (name.empty() ? "" : "_") + w.module();
      for (const forms::Control* c : w.controls())
        if (i > 0 && dynamic_cast<const forms::Frame*>(c) && !c->visible_at_design() && c->visible())
          name += "_" + c->name();
    }
    return name;
  }
  // The start window at rest, the first time.
  void picture_at_rest() {
    if (views.size() == 1 && views[0] && !views[0]->window().in_event()) picture(views[0]->window().module());
  }
  // The windows while a job is busy, the first time for each scene.
  void picture_busy() {
    if (views.size() > 1) picture(scene());
  }
  // A job window that closes with no picture of it yet (on screen only for a moment,
  // between two of the loop's turns, with no busy moment): drawn as it closes.
  void picture_closing(const forms::Window& window) {
    if (!pictures || pictured.count(&window)) return;
    sync();
    picture(scene());
  }
  // A message box over the windows, the first time for each scene.
  void picture_message(QWidget* box) { picture(scene() + "_mensagem", box); }
  // The program's clock, for a console window line (nothing before the runtime is attached).
  std::optional<platform::ClockReading> now() const {
    if (!runtime) return std::nullopt;
    return runtime->clock().read();
  }
  // The console window as the start window `module` left it, when it holds a line.
  void picture_console(const std::string& module) {
    if (pictures && console_view->isVisible() && !console_view->lines().isEmpty())
      save_picture(module + "_Console", {console_view.get()});
  }

  forms::FrontEnd& console;
  forms::Runtime* runtime = nullptr;
  int argc = 1;
  char program[5] = "qir";
  char* argv[2] = {program, nullptr};
  std::unique_ptr<QApplication> app;  // when no application object existed
  std::vector<QPointer<WindowView>> views;  // the open windows, outermost first
  QEventLoop* idle_loop = nullptr;     // the innermost idle wait in progress
  std::optional<std::filesystem::path> pictures;
  std::set<std::string> taken;
  std::set<const forms::Window*> pictured;  // the windows that a picture has shown
  std::chrono::steady_clock::time_point last_busy;  // when the windows were last drawn for a busy job
  bool windows_changed = false;  // a window opened or closed since they were last drawn for a busy job
  std::unique_ptr<ConsoleView> console_view;  // the program's console window
};

DesktopFrontEnd::DesktopFrontEnd(forms::FrontEnd& console) : impl_(std::make_unique<Impl>(console)) {
  if (!QCoreApplication::instance()) {
    const QtMessageHandler before = qInstallMessageHandler(on_qt_message);
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    qInstallMessageHandler(before);
    QFont font = QApplication::font();
    font.setPointSizeF(kDialogPoints);
    QApplication::setFont(font);
  }
  impl_->console_view = std::make_unique<ConsoleView>();
}

DesktopFrontEnd::~DesktopFrontEnd() {
  for (QPointer<WindowView>& v : impl_->views) delete v.data();
  impl_->views.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DesktopFrontEnd::attach(forms::Runtime& runtime) { impl_->runtime = &runtime; }

void DesktopFrontEnd::take_pictures(std::filesystem::path folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when a picture is saved
  impl_->pictures = std::move(folder);
}

QWidget* DesktopFrontEnd::view(std::string_view module) const {
  for (const QPointer<WindowView>& v : impl_->views)
    if (v && v->window().module() == module) return v;
  return nullptr;
}

void DesktopFrontEnd::status_line(std::string_view module, std::string_view control, std::string_view text) {
  impl_->console.status_line(module, control, text);
}

void DesktopFrontEnd::console_line(std::string_view text) {
  impl_->console.console_line(text);
  impl_->console_view->add(impl_->now(), utf8(forms::trim_right(text)));
}

void DesktopFrontEnd::diagnostic_line(std::string_view text) {
  impl_->console.diagnostic_line(text);
  impl_->console_view->add_diagnostic(impl_->now(), utf8(forms::trim_right(text)));
}

namespace {
std::vector<std::string> to_strings(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}
}  // namespace

std::vector<std::string> DesktopFrontEnd::console_lines() const { return to_strings(impl_->console_view->lines()); }

std::vector<std::string> DesktopFrontEnd::diagnostic_lines() const {
  return to_strings(impl_->console_view->diagnostics());
}

void DesktopFrontEnd::message_box(std::string_view text, int style) {
  impl_->console.message_box(text, style);
  impl_->sync();
  QWidget* over = impl_->views.empty() ? nullptr : impl_->views.back().data();
  const QString title = impl_->views.empty() || !impl_->views.front() ? QCoreApplication::applicationName()
                                                                       : impl_->views.front()->windowTitle();
  const QMessageBox::Icon icon = style == forms::MessageStyle::kStop          ? QMessageBox::Critical
                                : style == forms::MessageStyle::kExclamation ? QMessageBox::Warning
                                                                             : QMessageBox::Information;
  QMessageBox box(icon, title, QString::fromStdString(utf8(forms::trim_right(text))),
                  QMessageBox::Ok, over);
  box.setWindowModality(Qt::ApplicationModal);
  QTimer::singleShot(0, &box, [this, &box] { impl_->picture_message(&box); });  // once it is on screen
  QTimer stop;  // a stop signal closes the box, so the program can end
  QObject::connect(&stop, &QTimer::timeout, &box, [this, &box] {
    if (impl_->runtime && impl_->runtime->stop_requested()) box.reject();
  });
  stop.start(kStopCheckMs);
  box.exec();
}

void DesktopFrontEnd::idle(platform::Clock&, std::chrono::milliseconds ms) {
  impl_->sync();
  impl_->picture_at_rest();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms.count()), &loop, &QEventLoop::quit);
  QEventLoop* outer = impl_->idle_loop;
  impl_->idle_loop = &loop;
  loop.exec();
  impl_->idle_loop = outer;
}

void DesktopFrontEnd::window_opened(forms::Window& window) {
  if (!impl_->runtime) return;
  if (impl_->views.empty() && !impl_->console_view->isVisible()) {  // the start window: the console comes with it
    impl_->console_view->set_program(window.module());
    impl_->console_view->show_beside();
  }
  QWidget* over = impl_->views.empty() ? nullptr : impl_->views.back().data();
  impl_->windows_changed = true;
  impl_->views.emplace_back(new WindowView(window, *impl_->runtime, over, [this] { impl_->acted(); }));
}

void DesktopFrontEnd::window_closed(forms::Window& window) {
  auto& views = impl_->views;
  for (auto it = views.end(); it != views.begin();) {
    --it;
    if (!*it || &(*it)->window() != &window) continue;
    if (it == views.begin()) impl_->picture_console(window.module());
    else impl_->picture_closing(window);
    impl_->windows_changed = true;
    (*it)->hide();
    (*it)->deleteLater();  // it may be handling the click that closed it
    views.erase(it);
    return;
  }
}

void DesktopFrontEnd::poll() {
  impl_->sync();
  impl_->picture_at_rest();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DesktopFrontEnd::busy() {
  const auto now = std::chrono::steady_clock::now();
  // A job may call it once a record: the windows are drawn at most every kBusyEvery,
  // and at once after a window opened or closed.
  if (now - impl_->last_busy < kBusyEvery && !impl_->windows_changed) return;
  impl_->last_busy = now;
  impl_->windows_changed = false;
  impl_->sync();
  impl_->picture_busy();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace qir::desktop
