// Windows-1252 text.
//
// Records, files, logs and outbox lines hold Windows-1252 bytes, one byte per
// character, so that widths and cuts stay exact. Source literals are UTF-8: `cp1252()`
// converts them once, where they enter a field; `utf8()` converts back for the
// console and the desktop front end, the only places that show UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qir {

// UTF-8 text as Windows-1252 bytes; a character that Windows-1252 lacks becomes "?".
std::string cp1252(std::string_view utf8);

// Windows-1252 bytes as UTF-8 text; the five undefined codes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) and control bytes other than tab are shown as U+FFFD so the console stays sane.
std::string utf8(std::string_view cp1252_bytes);

}  // namespace qir
