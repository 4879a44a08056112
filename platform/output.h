// Lines for people: messages on stderr and the console's lines on stdout.
//
// A line that cannot be written (a full device, a closed terminal) is dropped: a
// message never throws and never stops the program, whatever path it is written from
// (a failed commit's message included).
#pragma once

#include <cstdio>
#include <string_view>

namespace qir::platform {

// Writes `text` and a line feed to `stream` and flushes it; a failed write is dropped.
void write_line(std::FILE* stream, std::string_view text) noexcept;

}  // namespace qir::platform
