/*
 * Removes trailing blanks and NUL bytes from a view, without copying the text.
 */
#include "platform/forms/front_end.h"

namespace qir::forms {

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

}  // namespace qir::forms
