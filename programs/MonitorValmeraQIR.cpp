// MonitorValmeraQIR: the store monitor, edition A (client Valmera).
#include "programs/program_main.h"
#include "programs/windows.h"

int main(int argc, char** argv) {
  return qir::run_program(argc, argv,
                          {"MonitorValmeraQIR", qir::Edition::kValmera, "MonitorValmeraQIR",
                           qir::register_valmera_windows});
}
