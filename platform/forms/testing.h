// Test support of the forms runtime: a front end that records what it is shown.
// Header-only, for tests; the programs do not use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/front_end.h"

namespace qir::forms::testing {

// Keeps everything it is shown, trailing blanks cut.
class RecordingFrontEnd : public FrontEnd {
 public:
  void status_line(std::string_view, std::string_view, std::string_view text) override {
    status_lines.emplace_back(trim_right(text));
  }
  void console_line(std::string_view text) override { console_lines.emplace_back(trim_right(text)); }
  void message_box(std::string_view text) override { message_boxes.emplace_back(trim_right(text)); }

  std::vector<std::string> status_lines, console_lines, message_boxes;
};

}  // namespace qir::forms::testing
