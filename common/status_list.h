// The status list `Lv_Proc` of the main windows: how it is prepared at start-up and how
// a line is added to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/forms/controls.h"

namespace qir {

// Extended list styles, set as LVM_SETEXTENDEDLISTVIEWSTYLE with the mask equal to the style.
inline constexpr std::uint32_t kFullRowSelect = 0x20, kGridLines = 0x01, kOneClickActivate = 0x40;

// The list takes the focus, gets full-row select, grid lines and one-click activate, in
// this order, and is cleared.
void prepare_status_list(forms::ListView& list);

// Adds a line whose column 1 holds `text`, scrolls it into view and refreshes the list.
void add_status_line(forms::ListView& list, std::string_view text);

}  // namespace qir
