// The console front end: prints each new status line, console line and message box
// as UTF-8 on standard output, and carries on (nobody is there to close a box). Our
// own diagnostics go to standard error, so that standard output holds the system's
// lines alone.
#pragma once

#include "platform/forms/front_end.h"

namespace qir::programs {

class ConsoleFrontEnd : public forms::FrontEnd {
 public:
  void status_line(std::string_view module, std::string_view control, std::string_view text) override;
  void console_line(std::string_view text) override;
  void diagnostic_line(std::string_view text) override;
  void message_box(std::string_view text, int style) override;
};

}  // namespace qir::programs
