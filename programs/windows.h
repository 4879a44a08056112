// The windows of each program, registered with the runtime by module name. Jobs that
// this build does not carry yet stand in as placeholders; a job's own window class
// replaces its placeholder here.
#pragma once

#include "common/program.h"

namespace qir {

// Edition A (MonitorValmeraQIR): the main window, 99-LOG, 01-IMPORTAR, 02-VENDAS,
// 03-ENVIAR, and the transfer windows, which this edition never opens.
void register_valmera_windows(Program& program);
// Edition B (MonitorTornaviQIR): the same modules with edition B's settings.
void register_tornavi_windows(Program& program);

// QirNuvemSubir, the cloud export uploader: 99-LOG (echoing each record on the console)
// and 02-ENVIAR; its main window and the register export 01-GERAR are placeholders
// until they are built, so the program runs its jobs through --job.
void register_uploader_windows(Program& program);
inline constexpr const char* kUploaderModule = "QirNuvemSubir";

}  // namespace qir
