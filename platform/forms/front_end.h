// What the operator sees: status lines, console lines and message boxes, and beside
// them our own diagnostics.
//
// Texts arrive as the windows hold them (Windows-1252 bytes, blank-padded); a front
// end shows them its own way. The console front end prints them and carries on;
// tests record them (forms/testing.h). The console lines are exactly those that the
// jobs write; a diagnostic (which file did not open and why, which upload failed and
// why) never mixes with them: the console front end writes it to standard error, the
// desktop shows it set apart.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace qir::forms {

// The styles of a message box, as the windows pass them: the icon it shows.
struct MessageStyle {
  static constexpr int kPlain = 0;
  static constexpr int kStop = 16;         // stop icon: a failed open, a locked start record
  static constexpr int kExclamation = 48;  // exclamation icon: a start check
};

class Window;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A new line of a window's status list (list view `control` of window `module`).
  virtual void status_line(std::string_view module, std::string_view control, std::string_view text) = 0;
  // One line of the runtime's console output.
  virtual void console_line(std::string_view text) = 0;
  // One line of our own diagnostics, which adds to what the console says.
  virtual void diagnostic_line(std::string_view text) = 0;
  // A modal message box with its style (`MessageStyle`: the icon it shows); returns
  // when the operator has closed it.
  virtual void message_box(std::string_view text, int style) = 0;
  // The loop is idle on the real clock for up to `ms`: a desktop front end handles its
  // own events meanwhile; the others just wait.
  virtual void idle(platform::Clock& clock, std::chrono::milliseconds ms) { clock.wait(ms); }

  // The runtime has opened `window` (its controls in their design state, its opened
  // event still to come), or has closed it (its closed event still to come).
  virtual void window_opened(Window& window) {}
  virtual void window_closed(Window& window) {}
  // One turn of the event loop, between two events, without waiting (in virtual time
  // the loop never waits): a desktop front end handles the operator's pending events.
  virtual void poll() {}
  // A job is busy inside an event (it waits for a command, sleeps, or works on): a
  // desktop front end draws what changed, and takes no input from the operator.
  virtual void busy() {}
};

// `text` without its trailing blanks and NUL bytes.
std::string_view trim_right(std::string_view text);

}  // namespace qir::forms
