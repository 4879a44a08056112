/*
 * Registers the four outside windows with the runtime, each under its window name and module file,
 * so a call to that name runs the matching function on this program.
 */
#include "outside/libraries.h"

#include <string>

#include "common/outside_windows.h"
#include "outside/einvoice.h"
#include "outside/mail.h"

namespace qir::outside {

void register_libraries(Program& program) {
  auto add = [&program](const outside_window::Name& name, void (*window)(Program&)) {
    program.runtime.register_library_window(std::string(name.window), std::string(name.module_file),
                                            [&program, window] { window(program); });
  };
  add(outside_window::kNfeEmitir, issue_invoice);
  add(outside_window::kNfeDanfe, print_document);
  add(outside_window::kAuxMail, send_mail);
  add(outside_window::kAuxSms, send_sms);
}

}  // namespace qir::outside
