// The catalogue import window, 01-IMPORTAR.
//
// A job window that starts from its opened event: the run asked for in W-CHAMADA
// ("GERAL" or "PRODUTOS"), then close form; the closed event closes the store files.
// Edition A (MonitorValmeraQIR) asks valmera-host and copies product codes into the
// tails of alternate keys 3 and 4; edition B (MonitorTornaviQIR) asks tornavi-host and
// puts zeros there, on updates too.
#pragma once

#include "common/program.h"

namespace qir::catalogue {

inline constexpr const char* kImportModule = "01-IMPORTAR";

// Registers the window 01-IMPORTAR for `program` (replacing a placeholder of that name).
void register_import_window(Program& program);

}  // namespace qir::catalogue
