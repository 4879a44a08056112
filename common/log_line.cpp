/*
 * Pads the text into the link field, then calls the log writer.
 */
#include "common/log_line.h"

namespace qir {

void log_line(Program& program, std::string_view text) {
  put_padded(program.common.lk(CommonArea::kLkTextoLog), text);
  program.runtime.call_form(kLogModule);
}

}  // namespace qir
