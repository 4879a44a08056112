// Who the program runs as, for a message that says why a file could not be made.
#pragma once

#include <string>

namespace qir::platform {

// The name of the user that the program's file rights are checked for (its effective
// user), or its number where the system has no name for it.
std::string effective_user();

}  // namespace qir::platform
