/*
 * Prints each front-end line through one helper, with its right end trimmed and converted to
 * UTF-8. Diagnostics go to standard error, and message boxes get a prefix by style.
 */
#include "programs/console_front_end.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/text.h"
#include "platform/output.h"

namespace qir::programs {

namespace {
void print(std::string_view prefix, std::string_view text, std::FILE* stream = stdout) {
  platform::write_line(stream, fmt::format("{}{}", prefix, utf8(forms::trim_right(text))));
}
}  // namespace

// Only the text is printed; the module and control are ignored.
void ConsoleFrontEnd::status_line(std::string_view, std::string_view, std::string_view text) { print("", text); }
void ConsoleFrontEnd::console_line(std::string_view text) { print("", text); }
void ConsoleFrontEnd::diagnostic_line(std::string_view text) { print("", text, stderr); }
void ConsoleFrontEnd::message_box(std::string_view text, int style) {
  // Any style other than stop or exclamation gets the plain prefix.
  print(style == forms::MessageStyle::kStop          ? "[mensagem: erro] "
        : style == forms::MessageStyle::kExclamation ? "[mensagem: aviso] "
                                                     : "[mensagem] ",
        text);
}

}  // namespace qir::programs
