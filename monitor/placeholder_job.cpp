/*
 * A job window titled "QIR - " plus the module: each run writes one console line naming the module
 * and the trimmed W-CHAMADA, then closes.
 */
#include "monitor/placeholder_job.h"

#include <fmt/format.h>

namespace qir::monitor {

PlaceholderJob::PlaceholderJob(Program& program, std::string module)
    : JobWindow(program, {"QIR - " + module, {400, 300, 330, 110}}), module_(std::move(module)) {}

void PlaceholderJob::job() {
  runtime().console_line(fmt::format("{}: job not available in this build (W-CHAMADA {})", module_,
                                     forms::trim_right(common().w_chamada.view())));
  close_form();
}

}  // namespace qir::monitor
