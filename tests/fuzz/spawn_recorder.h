// Programs that the code under test starts are recorded, never run: this file's
// platform::start_program takes the place of the platform's (platform/program_start.h)
// in a fuzz target that links it, keeps the argument vector, and gives a process number
// that no process has (so waiting for it ends at once, as for a program that failed).
#pragma once

#include <string>
#include <vector>

namespace qir::fuzz {

// The argument vectors of the programs started since the last clear, in order.
std::vector<std::vector<std::string>>& spawned();

}  // namespace qir::fuzz
