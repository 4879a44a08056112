// The log line: how a window has one line written to the daily log.
//
// The caller puts the text, padded with blanks to 210 characters, into `LK-TEXTO-LOG`
// (bytes 57 to 266 of `L-LINK`) and opens the log writer `99-LOG` by call form; the
// writer keeps the time and the first 70 characters, and the caller goes on when its
// window has closed, whatever it did.
#pragma once

#include <string_view>

#include "common/program.h"

namespace qir {

// The log writer's module name.
inline constexpr const char* kLogModule = "99-LOG";

// Writes `text` (Windows-1252) as the next log line of `program`.
void log_line(Program& program, std::string_view text);

}  // namespace qir
