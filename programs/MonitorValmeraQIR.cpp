// MonitorValmeraQIR: the store monitor, edition A (client Valmera).
#include "programs/program_main.h"
#include "programs/windows.h"

int main(int argc, char** argv) {
  using namespace qir;
  // Differs from the Tornavi monitor only in its name and edition: the same monitor windows are
  // registered, with the Valmera edition's job windows.
  return programs::run_program(argc, argv,
                               {.name = "MonitorValmeraQIR",
                                .edition = Edition::kValmera,
                                .start_module = "MonitorValmeraQIR",
                                .register_windows = programs::register_monitor_windows,
                                .jobs = programs::job_windows(Edition::kValmera)});
}
