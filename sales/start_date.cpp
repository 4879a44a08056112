/*
 * Checks that the base is exactly eight digits, turns it into a platform day number, steps back
 * `days` days and formats the result as eight zero-padded digits; any failing step returns
 * nothing.
 */
#include "sales/start_date.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/clock.h"

namespace qir::sales {

std::optional<std::string> start_date(std::string_view base, int days) {
  if (base.size() != 8 || !std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto day = platform::day_number(std::stoll(std::string(base)));
  if (!day) return std::nullopt;
  const auto date = platform::date_of_day_number(*day - days);
  if (!date) return std::nullopt;
  return fmt::format("{:08}", *date);
}

}  // namespace qir::sales
