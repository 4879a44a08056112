// A window of the forms runtime: its layout, its controls and its event handlers.
//
// Each module of a program is one window class. The runtime creates one object per
// program run, at the first call form of its module, and reuses it at every opening:
// the members of the class are the window's own items and keep their values from one
// opening to the next; the controls come back to their design state at each opening.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/controls.h"

namespace qir::forms {

class Runtime;

// Caption, place and font of a window, as its layout gives them (caption in UTF-8;
// the geometry's size is the client area, where the controls lie).
struct WindowLayout {
  WindowLayout(std::string caption, Geometry geometry, Font font = {})
      : caption(std::move(caption)), geometry(geometry), font(std::move(font)) {}

  std::string caption;
  Geometry geometry;
  Font font;  // empty family: the front end's dialog font
};

class Window {
 public:
  explicit Window(WindowLayout layout);
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const WindowLayout& layout() const { return layout_; }
  const std::string& module() const { return module_; }
  bool is_open() const { return open_; }
  // True while one of the window's events is being handled (a job runs, or the window
  // waits in call form for another window).
  bool in_event() const { return event_depth_ > 0; }
  // The runtime that created the window (valid once the runtime has created it).
  Runtime& runtime() { return *runtime_; }
  bool attached() const { return runtime_ != nullptr; }

  // True for a window that only keeps a record of work done (the log writer): it still
  // opens once the program stops, so that work that ends after a stop keeps its lines.
  virtual bool opens_in_a_stop() const { return false; }

  // The control of that designer name, or null.
  Control* control(std::string_view name);
  const std::vector<Control*>& controls() const { return controls_; }

 protected:
  // Event handlers; the ones a window does not bind do nothing.
  virtual void on_opened() {}
  virtual void on_closed() {}
  // `key` is the 16-bit key code, which the handler may change; `shift` the second value.
  virtual void on_key(std::uint16_t& key, std::uint16_t& shift) {}
  virtual void on_timer(Timer& timer) {}
  virtual void on_click(Control& control) {}

  // Close form: the window closes once its current event has returned; its closed
  // event runs, then the caller's call form returns.
  void close_form() { close_pending_ = true; }

 private:
  friend class Runtime;
  friend class Control;

  WindowLayout layout_;
  std::string module_;
  Runtime* runtime_ = nullptr;
  std::vector<Control*> controls_;
  bool open_ = false;
  bool close_pending_ = false;
  int event_depth_ = 0;
};

}  // namespace qir::forms
