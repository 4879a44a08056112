// Keys between Qt and the windows: the windows see Windows virtual-key codes (Enter 13,
// Tab 9, F5 0x74, ...) and a second value with the modifier keys held (1 Shift, 2 Ctrl,
// 4 Alt), as the key event of the forms runtime gives them.
#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace qir::desktop {

inline constexpr std::uint16_t kShift = 1, kCtrl = 2, kAlt = 4;

// The virtual-key code of a Qt key, or nothing for a key the windows do not know.
std::optional<std::uint16_t> virtual_key(int qt_key);
// The Qt key of a virtual-key code, or nothing.
std::optional<int> qt_key(std::uint16_t virtual_key);
// The modifier value (kShift | kCtrl | kAlt) of Qt's modifiers, and back.
std::uint16_t modifier_value(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qt_modifiers(std::uint16_t value);
// The key as a button's shortcut names it ("Ctrl+F5"), or "" for a key without a name.
QString shortcut_text(std::uint16_t virtual_key, std::uint16_t modifiers);

}  // namespace qir::desktop
