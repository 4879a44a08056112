// QirNuvemSubir: the cloud export uploader.
#include "programs/program_main.h"
#include "programs/windows.h"
#include "uploader/main_window.h"

int main(int argc, char** argv) {
  using namespace qir;
  // Unlike the monitors, the uploader sets operator_input, so that on the console each line of
  // standard input presses a start-window button; run_program takes no monitor lock for this
  // edition.
  return programs::run_program(argc, argv,
                               {.name = "QirNuvemSubir",
                                .edition = Edition::kUploader,
                                .start_module = uploader::kMainModule,
                                .register_windows = programs::register_uploader_windows,
                                .operator_input = true,
                                .jobs = programs::job_windows(Edition::kUploader)});
}
