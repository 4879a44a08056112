// The operator's buttons on the console: for a start window that waits for the
// operator (the uploader's), each line of standard input names a button of that
// window, which is then clicked, as a click on the screen would.
//
// A line names a button by its designer name or by its caption, the caption's lines
// joined by one blank, without regard to case and to blanks around it ("GERAR",
// "gerar prod com venda", "Bt_ATUALIZAR1"). A line that names no button gets one
// console line with the names that it could have used. The end of the input closes the
// window, as its exit button would; so does a stop (SIGINT, SIGTERM).
#pragma once

#include <string_view>

#include "platform/forms/runtime.h"

namespace qir::programs {

// The button of `window` that `name` names, or null.
forms::Button* find_button(forms::Window& window, std::string_view name);

// Clicks the buttons of the open window `module` that the lines of the file descriptor
// `fd` name, one by one, until the input ends, the window has closed or a stop is
// asked for; then closes the window if it is still open.
void run_operator_input(forms::Runtime& runtime, std::string_view module, int fd);

}  // namespace qir::programs
