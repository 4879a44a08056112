// A spool folder of the stand-ins: a folder of the root, named by a setting, into which
// each message or document goes as one new file, whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace qir::outside {

// Puts `bytes` into the spool folder `folder` (a Windows path inside the root, made when
// missing) as the file `stem` + `extension`; when that name is taken, as `stem` + "-2" +
// `extension`, and so on. False, with the reason in `why`, when nothing could be written
// (the folder outside the root or not writable, a full disk).
bool spool(const platform::Paths& paths, std::string_view folder, std::string_view stem, std::string_view extension,
           std::string_view bytes, std::string* why);

// The texts of a request without the trailing blanks and NUL bytes of its fixed field.
std::string_view trimmed(std::string_view field);

}  // namespace qir::outside
