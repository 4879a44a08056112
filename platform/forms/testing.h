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
  void diagnostic_line(std::string_view text) override { diagnostic_lines.emplace_back(trim_right(text)); }
  void message_box(std::string_view text, int style) override {
    message_boxes.emplace_back(trim_right(text));
    message_box_styles.push_back(style);
  }

  void busy() override { ++busy_moments; }

  std::vector<std::string> status_lines, console_lines, message_boxes;
  std::vector<std::string> diagnostic_lines;  // what would go to standard error
  std::vector<int> message_box_styles;  // the style of each message box, in order
  int busy_moments = 0;                 // a job's busy moments (when a desktop would draw)
};

}  // namespace qir::forms::testing
