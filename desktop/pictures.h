// Pictures of windows for the manual: each window's client area at its place on the
// screen, under a title bar with its caption, on a plain background.
#pragma once

#include <QImage>
#include <vector>

class QWidget;

namespace qir::desktop {

// The windows (top-level widgets, outermost first) drawn as they lie on the screen.
QImage picture_of(const std::vector<QWidget*>& windows);

}  // namespace qir::desktop
