// The desktop front end: every window that the runtime opens, on screen with Qt Widgets.
//
// Each window is drawn from its controls (window_view.h) when the loop first turns or
// waits after its opening, and goes when the runtime closes it. The loop's turns and
// waits handle Qt's events, so the operator's clicks and keys reach the runtime as its
// events; while a job is busy inside an event (a command, a pause) the windows are
// drawn and the operator's input waits. A message box is a modal dialog. Console lines
// show in the program's console window (console_view.h), with their time, and our own
// diagnostics there too, set apart in their own colour. Status lines, console lines,
// message boxes and diagnostics also go to the console front end given, unchanged, as
// the terminal's record of the run.
//
// Qt's application object is made here unless one exists (as in Qt's own tests). Only
// this folder includes Qt; programs choose this front end through this header.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"

class QWidget;

namespace qir::desktop {

class DesktopFrontEnd : public forms::FrontEnd {
 public:
  // Opens the display. When Qt cannot (no display reachable), the program ends with
  // exit code 2 and a message that names the console front end.
  explicit DesktopFrontEnd(forms::FrontEnd& console);
  ~DesktopFrontEnd() override;

  // The runtime whose windows these are; events go to it. Call before the first window opens.
  void attach(forms::Runtime& runtime);
  // Pictures of the windows as PNG files in `folder`, one at each new scene on screen
  // (each window at its place, with its caption), named after it:
  //   "<start window>.png"                the start window at rest, the first time;
  //   "<start window>_<job window>.png"   the windows while a job is busy, the first time
  //                                       for these windows ("_" joins each window open),
  //                                       or as a job window closes when no picture has
  //                                       shown it yet (it was on screen only briefly);
  //   ... "_Frm_Bloq" after a job window  its lock panel (a panel that its layout hides) shown;
  //   "<scene>_mensagem.png"              a message box over the windows;
  //   "<start window>_Console.png"        the console window as the run left it (when
  //                                       it holds a line), when the start window closes.
  void take_pictures(std::filesystem::path folder);

  // The widget of the open window of `module` (null when it is not open).
  QWidget* view(std::string_view module) const;
  // The lines of the console window, as it shows them ("HH:MM:SS  text", UTF-8).
  std::vector<std::string> console_lines() const;
  // The diagnostics among them, as it shows them.
  std::vector<std::string> diagnostic_lines() const;

  void status_line(std::string_view module, std::string_view control, std::string_view text) override;
  void console_line(std::string_view text) override;
  void diagnostic_line(std::string_view text) override;
  void message_box(std::string_view text, int style) override;
  void idle(platform::Clock& clock, std::chrono::milliseconds ms) override;
  void window_opened(forms::Window& window) override;
  void window_closed(forms::Window& window) override;
  void poll() override;
  void busy() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qir::desktop
