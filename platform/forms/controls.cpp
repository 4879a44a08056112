/*
 * Implements the controls' state changes: each constructor registers the control with its window,
 * restore_design brings back layout visibility and place and then calls the control's own reset,
 * and the few controls that touch the outside world do so through the window's runtime, or through
 * the Paths or Clock passed in.
 */
#include "platform/forms/controls.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/file_kind.h"
#include "platform/forms/runtime.h"
#include "platform/forms/window.h"
#include "platform/paths.h"

namespace qir::forms {

using platform::FileKind;
using platform::file_kind;

Control::Control(Window& owner, std::string name, Geometry geometry, std::string caption)
    : owner_(owner),
      name_(std::move(name)),
      geometry_(geometry),
      caption_(std::move(caption)),
      left_(geometry.left),
      top_(geometry.top) {
  // The window's list holds this pointer; OptionButton::select walks that list to find its group.
  owner.controls_.push_back(this);
}

void Control::restore_design() {
  visible_ = visible_at_design_;
  left_ = geometry_.left;
  top_ = geometry_.top;
  reset();
}

Timer::Timer(Window& owner, std::string name, Geometry geometry, int interval_ms, bool enabled_at_design)
    : Control(owner, std::move(name), geometry),
      enabled_at_design_(enabled_at_design),
      design_interval_(interval_ms),
      enabled_(enabled_at_design),
      interval_(interval_ms) {}

void Timer::set_enabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  due_.reset();
  // No tick is armed while the window is not attached to a runtime; due_ then stays empty.
  if (on && owner_.attached()) due_ = owner_.runtime().now_ms() + interval_;
}

void Timer::reset() {
  enabled_ = enabled_at_design_;
  interval_ = design_interval_;
  due_.reset();
}

ProgressBar::ProgressBar(Window& owner, std::string name, Geometry geometry, int maximum, int step)
    : Control(owner, std::move(name), geometry), maximum_(maximum), step_(step) {}

void ProgressBar::step_it() {
  value_ += step_;
  // Wraps by the excess: with maximum 100, step 30 and value 90, the value reaches 120 and becomes
  // 20.
  if (value_ > maximum_) value_ = 0 + (value_ - maximum_);
}

Frame::Frame(Window& owner, std::string name, Geometry geometry, std::string caption, bool visible_at_design)
    : Control(owner, std::move(name), geometry, std::move(caption)) {
  if (!visible_at_design) hide_at_design();
}

OptionButton::OptionButton(Window& owner, std::string name, Geometry geometry, std::string caption,
                           const Frame* group, bool selected_at_design)
    : Control(owner, std::move(name), geometry, std::move(caption)),
      group_(group),
      selected_at_design_(selected_at_design),
      selected_(selected_at_design) {
  // The group doubles as the frame, so the button lies in the frame whose buttons it excludes.
  set_frame(group);
}

void OptionButton::select() {
  for (Control* c : owner_.controls())
    if (auto* o = dynamic_cast<OptionButton*>(c); o && o->group_ == group_) o->selected_ = false;
  selected_ = true;
}

ListView::ListView(Window& owner, std::string name, Geometry geometry, std::string column_caption, int column_width)
    : Control(owner, std::move(name), geometry),
      column_caption_(std::move(column_caption)),
      column_width_(column_width) {}

// Both arguments are ignored; the index returned counts from 1, so the first line added is 1.
int ListView::add_line(int, int) {
  lines_.emplace_back();
  return static_cast<int>(lines_.size());
}

void ListView::set_text(int index, std::string_view text) {
  if (index < 1 || index > static_cast<int>(lines_.size())) return;
  lines_[static_cast<std::size_t>(index - 1)] = std::string(text);
}

void ListView::refresh() {
  if (!owner_.attached()) return;
  // shown_ counts the lines the front end has received, so each line is sent once; a line changed
  // by set_text after being shown is not sent again.
  for (; shown_ < lines_.size(); ++shown_)
    owner_.runtime().front_end().status_line(owner_.module(), name(), lines_[shown_]);
}

void ListView::clear() {
  lines_.clear();
  // shown_ is reset so that lines added after a clear are sent again from the first.
  shown_ = 0;
  scrolled_to_ = 0;
}

FileList::FileList(Window& owner, std::string name, Geometry geometry, std::string windows_folder,
                   std::string pattern)
    : Control(owner, std::move(name), geometry),
      design_folder_(windows_folder),
      design_pattern_(pattern),
      folder_(std::move(windows_folder)),
      pattern_(std::move(pattern)) {}

bool matches_pattern(std::string_view name, std::string_view pattern) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Iterative wildcard match with one back-track point for the last "*".
  std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // For "ab.txt" against "*.txt", the star is recorded with mark 0; each mismatch moves mark
      // one character on and retries the pattern after the star, until ".txt" matches from
      // position 2.
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void FileList::take(const platform::Paths& paths) {
  names_.clear();
  auto dir = paths.host(folder_);
  // When paths.host gives no folder, the list stays empty.
  if (!dir) return;
  std::error_code ec;
  // An error while iterating stops the listing, keeping the names taken so far.
  for (std::filesystem::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const FileKind kind = file_kind(it->path());
    if (kind != FileKind::kPlain && kind != FileKind::kLink) continue;
    std::string name = it->path().filename().string();
    if (matches_pattern(name, pattern_)) names_.push_back(std::move(name));
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Sorted by lowercase name, with ties broken by the exact name, so "B.txt" comes before "b.txt"
  // and both come before "c.txt".
  std::sort(names_.begin(), names_.end(),
            [&](const std::string& a, const std::string& b) { return std::pair(lower(a), a) < std::pair(lower(b), b); });
}

std::string FileList::item(int position) const {
  if (position < 1 || position > count()) return {};
  return names_[static_cast<std::size_t>(position - 1)];
}

void FileList::reset() {
  folder_ = design_folder_;
  pattern_ = design_pattern_;
  names_.clear();
}

DateField::DateField(Window& owner, std::string name, Geometry geometry, std::string display_format,
                     std::string data_format)
    : Control(owner, std::move(name), geometry),
      display_format_(std::move(display_format)),
      data_format_(std::move(data_format)) {
  hide_at_design();
}

std::string DateField::read(platform::Clock& clock) {
  auto r = clock.read();
  if (!r) return last_;
  const std::string ymd = r->yyyymmdd();
  // For "ddMMyyyy" the digits are reordered from YYYYMMDD to DDMMYYYY; any other format keeps
  // YYYYMMDD.
  last_ = data_format_ == "ddMMyyyy" ? ymd.substr(6, 2) + ymd.substr(4, 2) + ymd.substr(0, 4) : ymd;
  return last_;
}

Button::Button(Window& owner, std::string name, Geometry geometry, std::string caption, std::string shortcut)
    : Control(owner, std::move(name), geometry, std::move(caption)), shortcut_(std::move(shortcut)) {}

Static::Static(Window& owner, std::string name, Geometry geometry, std::string caption)
    : Control(owner, std::move(name), geometry, std::move(caption)) {}

// Drive letter 'C' gives "C:".
void DriveList::take(const platform::Paths& paths) { drive_ = std::string(1, paths.drive()) + ":"; }

}  // namespace qir::forms
