#include "common/command_console.h"

#include "common/text.h"

namespace qir {

platform::CommandRunner::Console command_console(forms::Runtime& runtime) {
  // The lambda holds `runtime` by reference, so the runtime must outlive the returned console.
  return [&runtime](std::string_view line) { runtime.diagnostic_line(cp1252(line)); };
}

}  // namespace qir
