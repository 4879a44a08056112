/*
 * Translates keys between Qt key codes and Windows virtual-key codes, and modifiers between Qt's
 * flags and the 1/2/4 value. Both directions search the named table first, then the digit and
 * letter ranges, then the twelve function keys and Insert. shortcut_text runs the reverse
 * direction to name a key as a shortcut.
 */
#include "desktop/keys.h"

#include <array>
#include <utility>

namespace qir::desktop {
namespace {

// Keys whose codes differ between Qt and Windows; letters and digits share theirs,
// and the function keys run from F1 = 0x70.
constexpr std::array<std::pair<int, std::uint16_t>, 16> kNamed{{
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Delete, 46},
}};
constexpr std::uint16_t kF1 = 0x70;
constexpr int kFunctionKeys = 12;

}  // namespace

std::optional<std::uint16_t> virtual_key(int key) {
  for (const auto& [qt, vk] : kNamed)
    if (qt == key) return vk;
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return static_cast<std::uint16_t>(key);
  // Covers F1-F12 only: Qt::Key_F5 is Key_F1 + 4, which gives 0x70 + 4 = 0x74, and F13 gives
  // nothing.
  if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kFunctionKeys) return static_cast<std::uint16_t>(kF1 + key - Qt::Key_F1);
  if (key == Qt::Key_Insert) return 45;
  return std::nullopt;
}

std::optional<int> qt_key(std::uint16_t vk) {
  for (const auto& [qt, code] : kNamed)
    if (code == vk) return qt;  // the first of each code: Tab, Return
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
  // Inverse of the function-key step: 0x7B gives Key_F12, and 0x7C gives nothing.
  if (vk >= kF1 && vk < kF1 + kFunctionKeys) return Qt::Key_F1 + (vk - kF1);
  if (vk == 45) return Qt::Key_Insert;
  return std::nullopt;
}

std::uint16_t modifier_value(Qt::KeyboardModifiers m) {
  // Each held flag adds its bit, so Shift+Alt gives 1 | 4 = 5; Meta and any other modifier are
  // dropped.
  return static_cast<std::uint16_t>((m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kCtrl : 0) |
                                    (m & Qt::AltModifier ? kAlt : 0));
}

Qt::KeyboardModifiers qt_modifiers(std::uint16_t value) {
  Qt::KeyboardModifiers m;
  if (value & kShift) m |= Qt::ShiftModifier;
  if (value & kCtrl) m |= Qt::ControlModifier;
  if (value & kAlt) m |= Qt::AltModifier;
  return m;
}

// VK 0x74 with Ctrl held (2) reads back as Ctrl + Key_F5 and prints "Ctrl+F5"; a code with no Qt
// key ends at the empty string.
QString shortcut_text(std::uint16_t vk, std::uint16_t modifiers) {
  const auto key = qt_key(vk);
  if (!key) return {};
  return QKeySequence(QKeyCombination(qt_modifiers(modifiers), static_cast<Qt::Key>(*key)))
      .toString(QKeySequence::PortableText);
}

}  // namespace qir::desktop
