/*
 * Composes one image of several windows: each is drawn at its screen geometry inside an imitation
 * border and gradient title bar, over a background sized to the union of all frames plus a margin.
 * Windows are painted in list order, so a later one covers an earlier one where they overlap.
 */
#include "desktop/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace qir::desktop {
namespace {

constexpr int kMargin = 12;     // background around the windows
constexpr int kTitle = 22;      // height of a title bar
constexpr int kBorder = 3;      // window border

QRect outer_rect(const QWidget* w) {
  // Client geometry grown by the border on every side and the title above: 200x150 at (100,100)
  // becomes 206x178 at (97,75).
  return w->geometry().adjusted(-kBorder, -kBorder - kTitle, kBorder, kBorder);
}

}  // namespace

QImage picture_of(const std::vector<QWidget*>& windows) {
  QRect all;
  for (const QWidget* w : windows) all = all.united(outer_rect(w));
  all.adjust(-kMargin, -kMargin, kMargin, kMargin);
  QImage image(all.size(), QImage::Format_RGB32);
  image.fill(QColor(0x3a, 0x6e, 0xa5));
  QPainter painter(&image);
  // Moves screen coordinates into the image, so the union's top-left lands at pixel 0,0.
  painter.translate(-all.topLeft());
  for (QWidget* w : windows) {
    const QRect frame = outer_rect(w);
    painter.fillRect(frame, w->palette().color(QPalette::Window));
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    const QRect title(frame.left() + kBorder, frame.top() + kBorder, frame.width() - 2 * kBorder, kTitle - 2);
    QLinearGradient gradient(title.topLeft(), title.topRight());
    gradient.setColorAt(0, QColor(0x0a, 0x24, 0x6a));
    gradient.setColorAt(1, QColor(0xa6, 0xca, 0xf0));
    painter.fillRect(title, gradient);
    QFont font = w->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(title.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, w->windowTitle());
    painter.drawPixmap(w->geometry().topLeft(), w->grab());
  }
  return image;
}

}  // namespace qir::desktop
