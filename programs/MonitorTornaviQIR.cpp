// MonitorTornaviQIR: the store monitor, edition B (client Tornavi).
#include "programs/program_main.h"
#include "programs/windows.h"

int main(int argc, char** argv) {
  using namespace qir;
  // All the work happens in run_program. This main only fills the setup, naming the monitor
  // windows and the Tornavi edition's job list, and returns run_program's code as the exit code.
  return programs::run_program(argc, argv,
                               {.name = "MonitorTornaviQIR",
                                .edition = Edition::kTornavi,
                                .start_module = "MonitorTornaviQIR",
                                .register_windows = programs::register_monitor_windows,
                                .jobs = programs::job_windows(Edition::kTornavi)});
}
