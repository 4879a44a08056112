// The console of a program's command runner.
//
// The runner's own lines (a refused command, a program that could not be started, a
// command stopped after its time-out) are diagnostics, as CMD.EXE's own complaints
// are: they go beside the console, never onto it, since the job that ran the command
// reports its failure in its own way (or, as the system's upload does, not at all).
// They are UTF-8 text, as the source writes them; the runtime's diagnostic path takes
// Windows-1252, as every line of the system does. This is the one place where the
// runner's lines enter that path.
#pragma once

#include "platform/command.h"
#include "platform/forms/runtime.h"

namespace qir {

// A console for platform::CommandRunner that hands each line to `runtime`'s
// diagnostics in Windows-1252.
platform::CommandRunner::Console command_console(forms::Runtime& runtime);

}  // namespace qir
