// QirNuvemSubir: the cloud export uploader.
#include "programs/program_main.h"
#include "programs/windows.h"

int main(int argc, char** argv) {
  return qir::run_program(argc, argv,
                          {"QirNuvemSubir", qir::Edition::kUploader, qir::kUploaderModule,
                           qir::register_uploader_windows});
}
