// The windows of the outside libraries that the transfers job opens, by window name and
// module file (call form with two arguments), and the call itself.
//
// The libraries take their input from the common area (and the e-invoice window from the
// invoice header in NOTAFIS) and return nothing but what the e-invoice window leaves in
// the header. In this build they are our stand-ins of `outside/`, which the programs
// register under these names.
#pragma once

#include <string_view>

#include "common/field.h"
#include "platform/forms/runtime.h"

namespace qir::outside_window {

struct Name {
  std::string_view window;
  std::string_view module_file;
};

inline constexpr Name kNfeEmitir{"NFE-EMITIR", "AUXNFE.DLL"};  // issues the invoice that LK-CHAVE-NFE names
inline constexpr Name kNfeDanfe{"NFE-DANFE", "AUXNFE.DLL"};    // prints its document
inline constexpr Name kAuxMail{"AUXMAIL", "AUXMAIL.Dll"};      // sends the e-mail of L-DADOS-EMAIL
inline constexpr Name kAuxSms{"AUXSMS", "AUXSMS.Dll"};         // sends the SMS of L-DADOS-EMAIL and L-LINK

// Call form of `name`, the two arguments each in a field of 8192 characters padded with
// blanks, as the job passes them. 0, or -1 when the window cannot be opened (the
// runtime says so in a console line).
inline int call(forms::Runtime& runtime, const Name& name) {
  static Field<8192> window, module_file;  // the two arguments, as large items of the job
  window = name.window;
  module_file = name.module_file;
  return runtime.call_form(window.view(), module_file.view());
}

}  // namespace qir::outside_window
