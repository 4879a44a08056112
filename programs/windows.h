// The windows of each program, registered with the runtime by module name. Jobs that
// this build does not carry yet stand in as placeholders; a job's own window class
// replaces its placeholder here.
#pragma once

#include <string>
#include <vector>

#include "common/program.h"

namespace qir::programs {

// The monitors, edition A (MonitorValmeraQIR) and edition B (MonitorTornaviQIR): the
// main window of `program.edition`, 99-LOG, 01-IMPORTAR, 02-VENDAS, 03-ENVIAR, and the
// transfer windows (which edition A never opens) with the outside libraries' windows that
// the transfers job opens (our stand-ins, outside/). The two editions register the same
// modules; what differs lies in each module's edition settings.
void register_monitor_windows(Program& program);

// QirNuvemSubir, the cloud export uploader: its main window, the register export
// 01-GERAR, the upload job 02-ENVIAR and 99-LOG (echoing each record on the console).
void register_uploader_windows(Program& program);

// The job windows that the program of `edition` opens itself, in name order: what
// --job may open. Never the start window, nor a window that the edition registers but
// never opens (edition A's transfer windows).
std::vector<std::string> job_windows(Edition edition);

}  // namespace qir::programs
