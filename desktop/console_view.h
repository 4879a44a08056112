// The program's console on the desktop: every console line, in order, with the time of
// the program's clock when it came, in a window of its own that the front end keeps for
// the whole run, as a Windows program keeps its console window. The operator sees there
// what only the console says: an upload not sent, a download that failed with wget's
// exit code, a record not stored, a journal that could not be read.
//
// Our own diagnostics (which file did not open, which upload failed, and why) show
// among the lines in their order, set apart in another colour, so that the system's
// own lines read as they would on its console.
//
// The window shows from the start window's opening (or the first line), lies at the
// top left of the screen, apart from the programs' windows, and never takes the focus
// from them. Closing it hides it until the next line. It keeps the last 10,000 lines.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

class QPlainTextEdit;

namespace qir::desktop {

class ConsoleView : public QWidget {
 public:
  ConsoleView();

  // The program whose console this is: the window's caption.
  void set_program(std::string_view name);
  // Shows the window (not activated), at its place the first time.
  void show_beside();
  // Adds a line (UTF-8) that came at `at` (nothing: the clock could not be read): its
  // time before it, and a line with the date first when the day is another than the
  // last line's; shows the window.
  void add(const std::optional<platform::ClockReading>& at, std::string_view utf8_text);
  // Adds a diagnostic (UTF-8) as add() adds a line, in the diagnostics' colour.
  void add_diagnostic(const std::optional<platform::ClockReading>& at, std::string_view utf8_text);
  // The lines shown, as the window shows them.
  QStringList lines() const;
  // The diagnostics among them.
  QStringList diagnostics() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void append(const std::optional<platform::ClockReading>& at, std::string_view utf8_text, bool diagnostic);

  QPlainTextEdit* text_;
  std::string day_;  // the date of the last line, YYYYMMDD
  bool placed_ = false;
};

}  // namespace qir::desktop
