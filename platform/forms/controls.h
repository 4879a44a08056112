// Window controls as plain state.
//
// Each control belongs to one window and keeps the properties that the windows use,
// with its layout geometry, caption and font as data, so that a front end can draw any
// window from its controls alone. A window's controls come back to their design state
// at every opening of the window (the runtime calls `restore_design()`), unlike the
// window's own items, which live for the whole program run.
//
// Captions are UTF-8 (they are the layout's own texts, written in the source); the
// texts that the jobs put into controls at run time (list lines) are Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qir::platform {
class Clock;
class Paths;
}  // namespace qir::platform

namespace qir::forms {

class Window;
class Frame;

// Left, top, width and height in pixels, as the layout gives them.
struct Geometry {
  int left = 0, top = 0, width = 0, height = 0;
};

// A font as the layout names it ("Verdana", 8.25 points, bold); an empty family
// stands for the window's font.
struct Font {
  std::string family;
  double points = 0;
  bool bold = false;
  bool operator==(const Font&) const = default;
};

class Control {
 public:
  // Registers the control with `owner` under its designer name.
  Control(Window& owner, std::string name, Geometry geometry, std::string caption = {});
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  // The place and size of the layout: inside the window's client area, or inside the
  // frame that holds the control.
  const Geometry& geometry() const { return geometry_; }
  const std::string& caption() const { return caption_; }
  Window& owner() { return owner_; }
  const Window& owner() const { return owner_; }

  // The frame that holds the control (null: the window itself). Set once, by the
  // window that lays the control out.
  const Frame* frame() const { return frame_; }
  void set_frame(const Frame* frame) { frame_ = frame; }
  const Font& font() const { return font_; }
  void set_font(Font font) { font_ = std::move(font); }
  // Marks the control as invisible at design: a window that wants it shown sets it visible.
  void hide_at_design() { visible_at_design_ = visible_ = false; }
  bool visible_at_design() const { return visible_at_design_; }

  // Control Visible, Left and Top: what the window makes of them while it is open.
  bool visible() const { return visible_; }
  void set_visible(bool v) { visible_ = v; }
  int left() const { return left_; }
  int top() const { return top_; }
  void set_left(int v) { left_ = v; }
  void set_top(int v) { top_ = v; }

  // Back to the design state of the layout (visibility, place, then `reset()`); the
  // runtime calls it at every opening.
  void restore_design();
  // What a kind of control restores besides visibility and place.
  virtual void reset() {}

 protected:
  Window& owner_;

 private:
  std::string name_;
  Geometry geometry_;
  std::string caption_;
  const Frame* frame_ = nullptr;
  Font font_;
  bool visible_at_design_ = true;
  bool visible_ = true;
  int left_, top_;
};

// A timer: while enabled, it ticks every `interval` milliseconds of the runtime's clock.
class Timer : public Control {
 public:
  Timer(Window& owner, std::string name, Geometry geometry, int interval_ms, bool enabled_at_design);

  bool enabled() const { return enabled_; }
  // Switching it on starts a new interval from now; switching it off drops the pending tick.
  void set_enabled(bool on);
  int interval() const { return interval_; }
  void set_interval(int ms) { interval_ = ms; }

  // When the next tick is due on the runtime's timeline (nothing when none is armed).
  std::optional<std::int64_t> due() const { return due_; }
  void set_due(std::optional<std::int64_t> due) { due_ = due; }

  void reset() override;

 private:
  bool enabled_at_design_;
  int design_interval_;
  bool enabled_;
  int interval_;
  std::optional<std::int64_t> due_;
};

// A progress bar: value between minimum and maximum, advanced by its step.
class ProgressBar : public Control {
 public:
  ProgressBar(Window& owner, std::string name, Geometry geometry, int maximum, int step);

  int value() const { return value_; }
  void set_value(int v) { value_ = v; }
  int maximum() const { return maximum_; }
  // Advances the value by the step; past the maximum it starts over from the minimum.
  void step_it();

  void reset() override { value_ = 0; }

 private:
  int maximum_;
  int step_;
  int value_ = 0;
};

// A frame: a panel that holds other controls (their `frame()`); it can be moved and
// hidden, and its controls go with it.
class Frame : public Control {
 public:
  Frame(Window& owner, std::string name, Geometry geometry, std::string caption, bool visible_at_design);
};

// An option button; the option buttons of one frame (or of the window) exclude each
// other. The button lies in that frame.
class OptionButton : public Control {
 public:
  static constexpr int kSelected = -1;

  OptionButton(Window& owner, std::string name, Geometry geometry, std::string caption, const Frame* group,
               bool selected_at_design);

  // -1 when selected, 0 when not.
  int value() const { return selected_ ? kSelected : 0; }
  bool selected() const { return selected_; }
  // Selects this button and clears the others of its group.
  void select();

  void reset() override { selected_ = selected_at_design_; }

 private:
  const Frame* group_;
  bool selected_at_design_;
  bool selected_ = false;
};

// A list view in report view with one text column: the status list.
class ListView : public Control {
 public:
  ListView(Window& owner, std::string name, Geometry geometry, std::string column_caption, int column_width);

  void take_focus() { focused_ = true; }
  bool focused() const { return focused_; }
  // Adds an empty line at the end and returns its index, counting from 1.
  int add_line(int a = 1, int b = 1);
  // Sets the text of column 1 of line `index` (from 1); an unknown index is ignored.
  void set_text(int index, std::string_view text);
  void scroll_into_view(int index) { scrolled_to_ = index; }
  // Shows what changed: the front end receives each line added since the last refresh.
  void refresh();
  void clear();
  // Adds the extended list styles (full-row select 0x20, grid lines 0x01, one-click 0x40).
  void add_extended_style(std::uint32_t style) { extended_style_ |= style; }

  const std::vector<std::string>& lines() const { return lines_; }
  std::uint32_t extended_style() const { return extended_style_; }
  int scrolled_to() const { return scrolled_to_; }
  const std::string& column_caption() const { return column_caption_; }
  int column_width() const { return column_width_; }

 private:
  std::string column_caption_;
  int column_width_;
  std::vector<std::string> lines_;
  std::size_t shown_ = 0;
  bool focused_ = false;
  int scrolled_to_ = 0;
  std::uint32_t extended_style_ = 0;
};

// A file list box: the names in a folder that match a pattern, taken when the window
// opens; positions stay fixed while the job works.
class FileList : public Control {
 public:
  FileList(Window& owner, std::string name, Geometry geometry, std::string windows_folder, std::string pattern);

  const std::string& folder() const { return folder_; }
  const std::string& pattern() const { return pattern_; }
  void set_folder(std::string windows_folder) { folder_ = std::move(windows_folder); }
  void set_pattern(std::string pattern) { pattern_ = std::move(pattern); }

  // Takes the list anew: the files of the folder whose names match the pattern
  // without regard to case, in name order; empty when the folder is missing. Links are
  // listed too, whatever they lead to (see platform/file_kind.h): the caller, who
  // knows what it takes, decides about them.
  void take(const platform::Paths& paths);
  int count() const { return static_cast<int>(names_.size()); }
  // The name (without folder) at `position` 1..count; "" outside.
  std::string item(int position) const;

  void reset() override;

 private:
  std::string design_folder_, design_pattern_;
  std::string folder_, pattern_;
  std::vector<std::string> names_;
};

// True when `name` matches the pattern ("*" any run, "?" one character), without regard to case.
bool matches_pattern(std::string_view name, std::string_view pattern);

// A drive list box: its current drive, as the drive letter and a colon ("C:"), taken
// from the current drive when the window opens.
class DriveList : public Control {
 public:
  using Control::Control;
  const std::string& drive() const { return drive_; }
  void take(const platform::Paths& paths);
  void reset() override { drive_.clear(); }

 private:
  std::string drive_;
};

// A numeric edit field.
class NumericEdit : public Control {
 public:
  using Control::Control;
  double value() const { return value_; }
  void set_value(double v) { value_ = v; }
  void reset() override { value_ = 0; }

 private:
  double value_ = 0;
};

// A date field with a data format ("ddMMyyyy" or "yyyyMMdd"), invisible at design. No
// window sets the hidden ones, so a read gives today's date from the clock.
class DateField : public Control {
 public:
  DateField(Window& owner, std::string name, Geometry geometry, std::string display_format, std::string data_format);

  // Today's date in the data format, 8 digits; when the clock cannot be read, the last
  // date that the field gave (blanks before the first).
  std::string read(platform::Clock& clock);
  const std::string& data_format() const { return data_format_; }

 private:
  std::string display_format_, data_format_;
  std::string last_ = "        ";
};

// A command button, with its caption and keyboard shortcut ("Ctrl+F5"; empty for none).
class Button : public Control {
 public:
  Button(Window& owner, std::string name, Geometry geometry, std::string caption, std::string shortcut = {});
  const std::string& shortcut() const { return shortcut_; }

 private:
  std::string shortcut_;
};

// A static text.
class Static : public Control {
 public:
  Static(Window& owner, std::string name, Geometry geometry, std::string caption);
};

}  // namespace qir::forms
