// MonitorTornaviQIR: the store monitor, edition B (client Tornavi).
#include "programs/program_main.h"
#include "programs/windows.h"

int main(int argc, char** argv) {
  return qir::run_program(argc, argv,
                          {"MonitorTornaviQIR", qir::Edition::kTornavi, "MonitorTornaviQIR",
                           qir::register_tornavi_windows});
}
