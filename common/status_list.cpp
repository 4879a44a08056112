/*
 * Two list helpers: prepare_status_list readies the list once, and add_status_line appends each
 * status line, scrolls to it and repaints.
 */
#include "common/status_list.h"

namespace qir {

void prepare_status_list(forms::ListView& list) {
  list.take_focus();
  for (std::uint32_t style : {kFullRowSelect, kGridLines, kOneClickActivate}) list.add_extended_style(style);
  list.clear();
}

void add_status_line(forms::ListView& list, std::string_view text) {
  const int index = list.add_line(1, 1);
  list.set_text(index, text);
  list.scroll_into_view(index);
  list.refresh();
}

}  // namespace qir
