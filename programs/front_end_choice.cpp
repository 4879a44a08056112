/*
 * An explicit name wins and is compared case-sensitively. Otherwise a non-null, non-empty DISPLAY
 * or WAYLAND_DISPLAY picks the desktop.
 */
#include "programs/front_end_choice.h"

namespace qir {

std::optional<FrontEndKind> choose_front_end(std::string_view asked, const char* display,
                                             const char* wayland_display) {
  if (asked == "desktop") return FrontEndKind::kDesktop;
  if (asked == "console") return FrontEndKind::kConsole;
  if (!asked.empty()) return std::nullopt;
  // A variable set to an empty string counts as unset.
  const auto set = [](const char* v) { return v && *v; };
  return set(display) || set(wayland_display) ? FrontEndKind::kDesktop : FrontEndKind::kConsole;
}

}  // namespace qir
