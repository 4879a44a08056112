// The start date of the history pass, W-DATINI: the base date minus the edition's
// look-back, in calendar days (month and year boundaries and leap days as the
// calendar has them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qir::sales {

// The date YYYYMMDD that lies `days` days before `base` (YYYYMMDD); nothing when
// `base` is not a date.
std::optional<std::string> start_date(std::string_view base, int days);

}  // namespace qir::sales
