// Durations on the command line: "90s", "13m", "2h", "1h30m", "500ms"; a plain number
// counts seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qir::programs {

// Milliseconds of `text`, or nothing when it is not a duration.
std::optional<std::int64_t> parse_duration(std::string_view text);

}  // namespace qir::programs
