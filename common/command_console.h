// The console of a program's command runner.
//
// The runner's own lines (a refused command, a program that could not be started, a
// command stopped after its time-out) are UTF-8 text, as the source writes them; the
// runtime's console path takes Windows-1252, as every console line of the system does.
// This is the one place where the runner's lines enter that path.
#pragma once

#include "platform/command.h"
#include "platform/forms/runtime.h"

namespace qir {

// A console for platform::CommandRunner that hands each line to `runtime`'s console
// in Windows-1252.
platform::CommandRunner::Console command_console(forms::Runtime& runtime);

}  // namespace qir
