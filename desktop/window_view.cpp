#include "desktop/window_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <cmath>

#include "common/text.h"
#include "desktop/keys.h"
#include "platform/forms/controls.h"
#include "platform/forms/front_end.h"

namespace qir::desktop {
namespace {

// Extended list styles, as the windows set them (LVM_SETEXTENDEDLISTVIEWSTYLE).
constexpr std::uint32_t kGridLines = 0x01, kFullRowSelect = 0x20, kOneClickActivate = 0x40;
constexpr std::uint16_t kTab = 9;

QString caption_text(const std::string& utf8_caption) { return QString::fromStdString(utf8_caption); }

// A text that a job put into a control (Windows-1252, blank-padded).
QString job_text(std::string_view cp1252_text) { return QString::fromStdString(utf8(forms::trim_right(cp1252_text))); }

void apply_font(QWidget* w, const forms::Font& font) {
  if (font.family.empty()) return;
  QFont f = w->font();
  f.setFamily(QString::fromStdString(font.family));
  if (font.points > 0) f.setPointSizeF(font.points);
  f.setBold(font.bold);
  w->setFont(f);
}

// A list view whose one-click-activate style activates a line on a single click.
class OneClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// A frame as the windows draw it: an etched line around the panel, from half the
// caption's height down, with the caption over the line; the panel covers what lies
// under it.
class FrameBox : public QGroupBox {
 public:
  FrameBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent), caption_(caption) {
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int top = fm.height() / 2;
    const QRect box = rect().adjusted(0, top, -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.translated(1, 1));
    if (caption_.isEmpty()) return;
    const QRect text(8, 0, fm.horizontalAdvance(caption_) + 2, fm.height());
    p.fillRect(text, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, caption_);
  }

 private:
  QString caption_;
};

QString number_text(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 15);
}

}  // namespace

WindowView::WindowView(forms::Window& window, forms::Runtime& runtime, QWidget* over, std::function<void()> acted)
    : QWidget(over, over ? Qt::Dialog : Qt::Window), window_(window), runtime_(runtime), acted_(std::move(acted)) {
  const forms::WindowLayout& layout = window.layout();
  setObjectName(QString::fromStdString(window.module()));
  setWindowTitle(caption_text(layout.caption));
  apply_font(this, layout.font);
  if (over) setWindowModality(Qt::ApplicationModal);
  setFixedSize(layout.geometry.width, layout.geometry.height);
  move(layout.geometry.left, layout.geometry.top);
  installEventFilter(this);
  for (forms::Control* c : window.controls()) {
    bool drawn = false;
    for (const Drawn& d : drawn_) drawn = drawn || d.control == c;
    if (!drawn) make(*c);
  }
  sync();
}

QWidget* WindowView::parent_of(const forms::Control& control) {
  if (!control.frame()) return this;
  for (const Drawn& d : drawn_)
    if (d.control == control.frame()) return d.widget;
  // A frame declared after the controls it holds: drawn now, below them.
  auto* frame = const_cast<forms::Frame*>(control.frame());
  if (QWidget* w = make(*frame)) return w;
  return this;
}

QWidget* WindowView::make(forms::Control& c) {
  if (dynamic_cast<forms::Timer*>(&c)) return nullptr;  // timers are never seen
  QWidget* parent = parent_of(c);
  QWidget* w = nullptr;
  if (auto* b = dynamic_cast<forms::Button*>(&c)) {
    auto* button = new QPushButton(caption_text(b->caption()), parent);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, b] { click(*b); });
    w = button;
  } else if (auto* o = dynamic_cast<forms::OptionButton*>(&c)) {
    auto* radio = new QRadioButton(caption_text(o->caption()), parent);
    radio->setAutoExclusive(false);  // the window decides which button is selected
    connect(radio, &QRadioButton::clicked, this, [this, o] { click(*o); });
    w = radio;
  } else if (dynamic_cast<forms::Frame*>(&c)) {
    w = new FrameBox(caption_text(c.caption()), parent);
  } else if (auto* p = dynamic_cast<forms::ProgressBar*>(&c)) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, p->maximum());
    bar->setTextVisible(false);
    w = bar;
  } else if (auto* l = dynamic_cast<forms::ListView*>(&c)) {
    auto* table = new QTableWidget(0, 1, parent);
    table->setHorizontalHeaderLabels({caption_text(l->column_caption())});
    table->setColumnWidth(0, l->column_width());
    table->horizontalHeader()->setStretchLastSection(false);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    w = table;
  } else if (dynamic_cast<forms::FileList*>(&c)) {
    w = new QListWidget(parent);
  } else if (dynamic_cast<forms::DriveList*>(&c)) {
    w = new QComboBox(parent);  // its drive, as the window took it
  } else if (dynamic_cast<forms::NumericEdit*>(&c)) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w = edit;
  } else if (dynamic_cast<forms::DateField*>(&c)) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    w = edit;
  } else {
    // A static text, or a kind of control that has no drawing of its own: its caption.
    auto* label = new QLabel(caption_text(c.caption()), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    if (!dynamic_cast<forms::Static*>(&c)) label->setFrameShape(QFrame::Box);
    w = label;
  }
  w->setObjectName(QString::fromStdString(c.name()));
  apply_font(w, c.font());
  w->installEventFilter(this);
  Drawn d;
  d.control = &c;
  d.widget = w;
  drawn_.push_back(std::move(d));
  return w;
}

void WindowView::sync() {
  for (Drawn& d : drawn_) sync(d);
}

void WindowView::sync(Drawn& d) {
  forms::Control& c = *d.control;
  QWidget* w = d.widget;
  const QRect place(c.left(), c.top(), c.geometry().width, c.geometry().height);
  if (w->geometry() != place) w->setGeometry(place);
  if (w->isHidden() == c.visible()) {
    w->setVisible(c.visible());
    // A panel that the layout hides is shown over what lies under it (the lock panel
    // over the list, the wait panel over the buttons).
    if (c.visible() && !c.visible_at_design() && dynamic_cast<forms::Frame*>(&c)) w->raise();
  }
  if (auto* p = dynamic_cast<forms::ProgressBar*>(&c)) {
    auto* bar = static_cast<QProgressBar*>(w);
    if (bar->value() != p->value()) bar->setValue(p->value());
  } else if (auto* o = dynamic_cast<forms::OptionButton*>(&c)) {
    auto* radio = static_cast<QRadioButton*>(w);
    if (radio->isChecked() != o->selected()) radio->setChecked(o->selected());
  } else if (dynamic_cast<forms::ListView*>(&c)) {
    sync_list(d);
  } else if (dynamic_cast<forms::FileList*>(&c)) {
    sync_files(d);
  } else if (auto* drives = dynamic_cast<forms::DriveList*>(&c)) {
    auto* box = static_cast<QComboBox*>(w);
    const QString drive = QString::fromStdString(utf8(drives->drive()));
    if (box->count() != 1 || box->itemText(0) != drive) {
      box->clear();
      box->addItem(drive);
    }
  } else if (auto* n = dynamic_cast<forms::NumericEdit*>(&c)) {
    auto* edit = static_cast<QLineEdit*>(w);
    const QString text = number_text(n->value());
    if (edit->text() != text) edit->setText(text);
  }
}

void WindowView::sync_list(Drawn& d) {
  auto& list = static_cast<forms::ListView&>(*d.control);
  auto* table = static_cast<QTableWidget*>(d.widget);
  if (list.extended_style() != d.style) {
    d.style = list.extended_style();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);  // in the list's font
    table->setShowGrid(d.style & kGridLines);
    table->setSelectionBehavior(d.style & kFullRowSelect ? QAbstractItemView::SelectRows
                                                         : QAbstractItemView::SelectItems);
    if (d.style & kOneClickActivate) {
      auto* style = new OneClickStyle;
      style->setParent(table);  // goes with the list
      table->setStyle(style);
    }
  }
  const std::vector<std::string>& lines = list.lines();
  if (lines.size() < d.lines.size()) {  // the list was cleared
    table->setRowCount(0);
    d.lines.clear();
  }
  if (static_cast<std::size_t>(table->rowCount()) != lines.size()) table->setRowCount(static_cast<int>(lines.size()));
  d.lines.resize(lines.size(), std::string(1, '\0'));  // a new line: drawn below
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (d.lines[i] == lines[i] && table->item(static_cast<int>(i), 0)) continue;
    d.lines[i] = lines[i];
    table->setItem(static_cast<int>(i), 0, new QTableWidgetItem(job_text(lines[i])));
  }
  if (list.scrolled_to() != d.scrolled_to) {
    d.scrolled_to = list.scrolled_to();
    if (QTableWidgetItem* item = table->item(d.scrolled_to - 1, 0)) table->scrollToItem(item);
  }
  if (list.focused() && !d.focused) {
    d.focused = true;
    table->setFocus();
  }
}

void WindowView::sync_files(Drawn& d) {
  auto& files = static_cast<forms::FileList&>(*d.control);
  auto* list = static_cast<QListWidget*>(d.widget);
  QStringList names;
  for (int i = 1; i <= files.count(); ++i) names << QString::fromStdString(utf8(files.item(i)));
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
  if (names == shown) return;
  list->clear();
  list->addItems(names);
}

bool WindowView::at_rest() const { return window_.is_open() && !window_.in_event(); }

void WindowView::click(forms::Control& control) {
  if (at_rest()) {
    runtime_.click(window_.module(), control.name());
    acted_();
  }
  if (window_.is_open()) sync();
}

bool WindowView::key(QObject* widget, QKeyEvent* event) {
  if (resending_) return false;  // the key as typed, on its way to the widget
  const auto code = virtual_key(event->key());
  if (!code) return false;  // a key the windows do not know: the widget's own
  if (!at_rest()) return true;
  const std::uint16_t modifiers = modifier_value(event->modifiers());
  const auto left = runtime_.key(window_.module(), *code, modifiers);
  acted_();
  if (!left) return true;
  if (*left == kTab && *code != kTab) {  // the window made the key a Tab
    focusNextChild();
    return true;
  }
  const QString shortcut = shortcut_text(*left, modifiers);
  if (!shortcut.isEmpty() && runtime_.shortcut(window_.module(), shortcut.toStdString())) {
    acted_();
    if (window_.is_open()) sync();
    return true;
  }
  if (*left != *code) return true;  // a key the window changed is not the one typed
  // The key as typed goes to the widget once; what it leaves goes up to the window
  // without reaching the runtime a second time.
  QKeyEvent typed(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                  event->count());
  resending_ = true;
  QCoreApplication::sendEvent(widget, &typed);
  resending_ = false;
  return true;
}

bool WindowView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return key(watched, static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (Drawn& d : drawn_) {
      if (d.widget != watched) continue;
      // Buttons report their clicks themselves; lists and edits have no click of their own.
      const bool clickable = dynamic_cast<forms::ProgressBar*>(d.control) || dynamic_cast<forms::Static*>(d.control) ||
                             dynamic_cast<forms::Frame*>(d.control);
      if (clickable && d.widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
        click(*d.control);
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WindowView::closeEvent(QCloseEvent* event) {
  event->ignore();  // the runtime closes its windows
  // Closing the start window ends the program, as its exit does; a job window closes
  // itself when its job is done.
  if (!parentWidget()) {
    runtime_.request_stop();
    acted_();
  }
}

}  // namespace qir::desktop
