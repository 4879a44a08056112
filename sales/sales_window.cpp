/*
 * Runs the sales export once the window's job starts, passing the run kind from W-CHAMADA and the
 * hidden date field's value, then closes the form; closing the window closes the export's store
 * files.
 */
#include "sales/sales_window.h"

#include <memory>

#include "common/job_window.h"
#include "sales/sales_job.h"

namespace qir::sales {
namespace {

class SalesWindow : public JobWindow {
 public:
  explicit SalesWindow(Program& program)
      : JobWindow(program, {"QIR - Atualizar Vendas", {251, 234, 392, 129}}), export_(program) {}

 protected:
  // 02-PROC-VEN.
  void job() override {
    export_.run(common().w_chamada, ed_dtinv_.read(program().clock));
    close_form();
  }
  void closed() override { export_.close_files(); }

 private:
  forms::DateField ed_dtinv_{*this, "Ed_DTINV", {0, 0, 0, 0}, "yyyy/MM/dd", "yyyyMMdd"};
  SalesExport export_;
};

}  // namespace

void register_sales_window(Program& program) {
  // The factory captures `program` by reference, so it must outlive the runtime's registration.
  program.runtime.register_window(kSalesModule, [&program] { return std::make_unique<SalesWindow>(program); });
}

}  // namespace qir::sales
