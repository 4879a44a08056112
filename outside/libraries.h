// The outside libraries of the transfers job, as this build stands them in: registered
// with the runtime under their window names and module files (call form with two
// arguments). They read the common area, the settings and the store files of `program`.
#pragma once

#include "common/program.h"

namespace qir::outside {

// NFE-EMITIR and NFE-DANFE (AUXNFE.DLL), AUXMAIL (AUXMAIL.Dll), AUXSMS (AUXSMS.Dll).
void register_libraries(Program& program);

}  // namespace qir::outside
