#include "platform/forms/front_end.h"

namespace qir::forms {

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

void RecordingFrontEnd::status_line(std::string_view, std::string_view, std::string_view text) {
  status_lines.emplace_back(trim_right(text));
}
void RecordingFrontEnd::console_line(std::string_view text) { console_lines.emplace_back(trim_right(text)); }
void RecordingFrontEnd::message_box(std::string_view text) { message_boxes.emplace_back(trim_right(text)); }

}  // namespace qir::forms
