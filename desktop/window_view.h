// One window of the forms runtime on screen.
//
// A top-level widget with one child widget per control, made from the controls alone:
// their kind, their layout place and size (inside the window's client area or inside
// their frame), caption and font. `sync()` brings every widget up to its control's
// state (a value set, a line added, a panel moved or hidden), so a job's change shows at
// the next sync. The operator's clicks and keys go to the runtime as its events, and
// only while the window is at rest: not while one of its events runs (a window waiting
// in call form for a job window takes no input, as the job windows are modal).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/runtime.h"
#include "platform/forms/window.h"

class QKeyEvent;

namespace qir::desktop {

class WindowView : public QWidget {
 public:
  // `over`: the view of the window that opened this one by call form (null for the
  // start window); a window opened over another is modal. `acted` is called after each
  // event handed to the runtime.
  WindowView(forms::Window& window, forms::Runtime& runtime, QWidget* over, std::function<void()> acted);

  forms::Window& window() { return window_; }
  // Brings every widget up to the state of its control. Each widget carries its
  // control's designer name as its object name (timers have none: they are not seen).
  void sync();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A control and what it was last drawn with.
  struct Drawn {
    forms::Control* control = nullptr;
    QWidget* widget = nullptr;
    std::vector<std::string> lines;  // list view: the texts shown
    int scrolled_to = 0;
    bool focused = false;
    std::uint32_t style = ~0u;
  };

  QWidget* make(forms::Control& control);
  QWidget* parent_of(const forms::Control& control);
  void sync(Drawn& d);
  void sync_list(Drawn& d);
  void sync_files(Drawn& d);
  bool at_rest() const;
  void click(forms::Control& control);
  // A key pressed in `widget` of the window: the window's key event sees it first, and
  // may change it. True when it was used up here.
  bool key(QObject* widget, QKeyEvent* event);

  forms::Window& window_;
  forms::Runtime& runtime_;
  std::function<void()> acted_;
  std::vector<Drawn> drawn_;
  bool resending_ = false;  // a key handed on to its widget as typed
};

}  // namespace qir::desktop
