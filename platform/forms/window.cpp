/*
 * Builds a window from its layout and looks up its controls by designer name.
 */
#include "platform/forms/window.h"

namespace qir::forms {

Window::Window(WindowLayout layout) : layout_(std::move(layout)) {}

Control* Window::control(std::string_view name) {
  for (Control* c : controls_)
    if (c->name() == name) return c;
  return nullptr;
}

}  // namespace qir::forms
