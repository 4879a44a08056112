/*
 * Registers each program's windows with the runtime under their module names, and lists the job
 * windows that an edition may open for --job. Each registration stores a factory lambda that
 * builds the window when the runtime asks for it. The monitor and uploader sets share the log
 * writer and the upload job; they differ in whether the log writer echoes records to the console.
 * job_windows builds the monitor list from the edition's schedule rules and settings.
 */
#include "programs/windows.h"

#include <memory>
#include <set>

#include "catalogue/import_window.h"
#include "common/log_line.h"
#include "monitor/edition.h"
#include "monitor/log_writer.h"
#include "monitor/main_window.h"
#include "monitor/schedule.h"
#include "monitor/upload_job.h"
#include "outside/libraries.h"
#include "sales/sales_window.h"
#include "transfers/entries_job.h"
#include "transfers/transfers_window.h"
#include "uploader/main_window.h"
#include "uploader/register_export.h"

namespace qir::programs {
namespace {

void register_log_writer(Program& program, bool echo_console) {
  // The lambda holds `program` by reference, so the Program must outlive every call the runtime
  // makes to this factory.
  program.runtime.register_window(monitor::LogWriter::kModule, [&program, echo_console] {
    return std::make_unique<monitor::LogWriter>(program, echo_console);
  });
}

}  // namespace

void register_monitor_windows(Program& program) {
  const monitor::MonitorEdition& edition = monitor::monitor_edition(program.edition);
  program.runtime.register_window(edition.module, [&program, &edition] {
    return std::make_unique<monitor::MainWindow>(program, edition);
  });
  register_log_writer(program, /*echo_console=*/false);
  catalogue::register_import_window(program);  // 01-IMPORTAR
  sales::register_sales_window(program);       // 02-VENDAS
  monitor::register_upload_job(program);       // 03-ENVIAR
  transfers::register_entries_window(program); // 04-ENTRADAS
  transfers::register_transfers_window(program);  // 05-TRANSFERENCIAS
  outside::register_libraries(program);        // AUXNFE, AUXMAIL, AUXSMS
}

void register_uploader_windows(Program& program) {
  uploader::register_main_window(program);  // QirNuvemSubir
  uploader::register_export_window(program);  // 01-GERAR
  register_log_writer(program, /*echo_console=*/true);
  monitor::register_upload_job(program);  // 02-ENVIAR
}

std::vector<std::string> job_windows(Edition edition) {
  // A set, so a module opened by several schedule rules or settings is listed once; kLogModule is
  // always included.
  std::set<std::string> jobs{kLogModule};
  if (edition == Edition::kUploader) {
    jobs.insert({uploader::kExportModule, uploader::kUploadModule});
  } else {
    for (const monitor::ScheduleRule& rule : monitor::schedule_rules(edition))
      for (const monitor::ScheduleStep& step : rule.steps)
        if (step.kind == monitor::ScheduleStep::kOpen) jobs.emplace(step.arg);
    const monitor::MonitorEdition& settings = monitor::monitor_edition(edition);
    jobs.insert(settings.general_update.begin(), settings.general_update.end());
    if (settings.forced_sales) jobs.insert(monitor::kForcedSalesModule);
  }
  // The list comes out in the set's ascending byte order, e.g. 99-LOG, 02-VENDAS, 01-IMPORTAR
  // becomes 01-IMPORTAR, 02-VENDAS, 99-LOG.
  return {jobs.begin(), jobs.end()};
}

}  // namespace qir::programs
