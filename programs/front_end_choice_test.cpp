/*
 * Checks choose_front_end on a table: the display rule with each variable unset, set or empty, and
 * an explicit name overriding the display. Wrongly cased or unknown words are refused.
 */
#include "programs/front_end_choice.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(ChooseFrontEnd, AskedOrByTheDisplayRule) {
  using K = FrontEndKind;
  struct Case {
    const char* asked;
    const char* display;
    const char* wayland;
    std::optional<K> kind;
  } cases[] = {
      {"", nullptr, nullptr, K::kConsole},   {"", ":0", nullptr, K::kDesktop},
      {"", nullptr, "wayland-0", K::kDesktop}, {"", "", "", K::kConsole},  // set but empty: no display
      {"console", ":0", "wayland-0", K::kConsole}, {"desktop", nullptr, nullptr, K::kDesktop},
      {"Desktop", ":0", nullptr, std::nullopt}, {"gui", nullptr, nullptr, std::nullopt},
  };
  // The message prints DISPLAY as "(unset)" for null, because streaming a null char pointer is
  // undefined.
  for (const auto& c : cases)
    EXPECT_EQ(choose_front_end(c.asked, c.display, c.wayland), c.kind)
        << "'" << c.asked << "' DISPLAY=" << (c.display ? c.display : "(unset)");
}

}  // namespace
}  // namespace qir
