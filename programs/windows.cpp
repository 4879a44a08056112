#include "programs/windows.h"

#include <memory>

#include "catalogue/import_window.h"
#include "monitor/edition.h"
#include "monitor/log_writer.h"
#include "monitor/main_window.h"
#include "monitor/placeholder_job.h"
#include "monitor/upload_job.h"

namespace qir {
namespace {

void register_placeholder(Program& program, const char* module) {
  program.runtime.register_window(module, [&program, module] {
    return std::make_unique<PlaceholderJob>(program, module);
  });
}

void register_monitor_windows(Program& program) {
  const MonitorEdition& edition = monitor_edition(program.edition);
  program.runtime.register_window(edition.module, [&program, &edition] {
    return std::make_unique<MainWindow>(program, edition);
  });
  program.runtime.register_window(LogWriter::kModule, [&program] {
    return std::make_unique<LogWriter>(program, /*echo_console=*/false);
  });
  for (const char* module : {"02-VENDAS", "04-ENTRADAS", "05-TRANSFERENCIAS"})
    register_placeholder(program, module);
  catalogue::register_import_window(program);  // 01-IMPORTAR
  register_upload_job(program);  // 03-ENVIAR
}

}  // namespace

void register_valmera_windows(Program& program) { register_monitor_windows(program); }

void register_tornavi_windows(Program& program) { register_monitor_windows(program); }

void register_uploader_windows(Program& program) {
  program.runtime.register_window(LogWriter::kModule, [&program] {
    return std::make_unique<LogWriter>(program, /*echo_console=*/true);
  });
  for (const char* module : {kUploaderModule, "01-GERAR"}) register_placeholder(program, module);
  register_upload_job(program);  // 02-ENVIAR
}

}  // namespace qir
