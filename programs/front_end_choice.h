// Which front end a program shows: the desktop (the windows on screen) or the console
// (status lines and message boxes printed, for unattended service).
#pragma once

#include <optional>
#include <string_view>

namespace qir {

enum class FrontEndKind { kConsole, kDesktop };

// The front end for `--front-end` (`asked`: "desktop", "console", or empty for the
// display rule: the desktop when a display is available, that is when `display`
// (DISPLAY) or `wayland_display` (WAYLAND_DISPLAY) is set and not empty, else the
// console). Nothing for any other word.
std::optional<FrontEndKind> choose_front_end(std::string_view asked, const char* display,
                                             const char* wayland_display);

}  // namespace qir
