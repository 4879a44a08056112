#include "desktop/console_view.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace qir::desktop {
namespace {

constexpr int kMostLines = 10'000;
constexpr int kWidth = 700, kHeight = 180;  // the client area, above the main windows' place
constexpr int kMargin = 8;                  // from the screen's corner
const QColor kLineColour(0xc0, 0xc0, 0xc0);        // the system's lines: light grey on black
const QColor kDiagnosticColour(0xe0, 0xb0, 0x40);  // our diagnostics: amber
constexpr int kDiagnosticState = 1;                // a diagnostic's block state

}  // namespace

ConsoleView::ConsoleView() : text_(new QPlainTextEdit(this)) {
  setObjectName("Console");
  setWindowTitle("Console");
  setAttribute(Qt::WA_ShowWithoutActivating);
  text_->setObjectName("Console_Text");
  text_->setReadOnly(true);
  text_->setFocusPolicy(Qt::NoFocus);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setMaximumBlockCount(kMostLines);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QPalette palette = text_->palette();  // as a console: light text on black
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Text, kLineColour);
  text_->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(kWidth, kHeight);
}

void ConsoleView::set_program(std::string_view name) {
  setWindowTitle(QString::fromStdString(fmt::format("{} - Console", name)));
}

void ConsoleView::show_beside() {
  if (!placed_) {
    placed_ = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint corner = screen ? screen->availableGeometry().topLeft() : QPoint();
    move(corner + QPoint(kMargin, kMargin));
  }
  if (isHidden()) show();
}

void ConsoleView::add(const std::optional<platform::ClockReading>& at, std::string_view utf8_text) {
  append(at, utf8_text, false);
}

void ConsoleView::add_diagnostic(const std::optional<platform::ClockReading>& at, std::string_view utf8_text) {
  append(at, utf8_text, true);
}

void ConsoleView::append(const std::optional<platform::ClockReading>& at, std::string_view utf8_text,
                         bool diagnostic) {
  std::string time = "--:--:--";
  if (at) {
    time = fmt::format("{:02}:{:02}:{:02}", at->hour, at->minute, at->second);
    if (at->yyyymmdd() != day_) {
      day_ = at->yyyymmdd();
      text_->appendPlainText(QString::fromStdString(fmt::format("-- {:02}/{:02}/{:04}", at->day, at->month, at->year)));
    }
  }
  // At the end, the view follows the new line; scrolled back, it stays where the operator is.
  text_->appendPlainText(QString::fromStdString(fmt::format("{}  {}", time, utf8_text)));
  // Each line in its own colour, so that none takes the colour of the line before it.
  QTextBlock block = text_->document()->lastBlock();
  block.setUserState(diagnostic ? kDiagnosticState : -1);
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextCharFormat format;
  format.setForeground(diagnostic ? kDiagnosticColour : kLineColour);
  cursor.mergeCharFormat(format);
  show_beside();
}

QStringList ConsoleView::lines() const {
  QStringList out;
  if (text_->document()->isEmpty()) return out;
  for (QTextBlock b = text_->document()->begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

QStringList ConsoleView::diagnostics() const {
  QStringList out;
  for (QTextBlock b = text_->document()->begin(); b.isValid(); b = b.next())
    if (b.userState() == kDiagnosticState) out << b.text();
  return out;
}

void ConsoleView::closeEvent(QCloseEvent* event) {
  hide();
  event->ignore();
}

}  // namespace qir::desktop
