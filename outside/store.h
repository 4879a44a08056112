// The store files as the stand-ins open them: each call of a library window opens what
// it needs, through its own handle, and closes it before it returns (so the caller's
// view of the record locks is that of another program).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/program.h"
#include "common/text.h"
#include "layouts/layout.h"
#include "platform/records/indexed_file.h"

namespace qir::outside {

// A console line of a stand-in: the text written in UTF-8 in the source, the values as
// the files and the common area hold them (Windows-1252).
template <typename... Args>
void say(Program& program, std::string_view utf8_text, const Args&... args) {
  program.runtime.console_line(fmt::format(fmt::runtime(cp1252(utf8_text)), args...));
}

// The store file of `layout`, opened in `mode`; null, with the status in `why`, when it
// does not open.
std::unique_ptr<records::IndexedFile> open_store(Program& program, const layouts::Layout& layout, records::OpenMode mode,
                                               std::string* why);

// A read by prime key that waits out another program's lock: a pause of 100 ms between
// tries, for at most `most_tries` tries; then it hands back the "99".
records::Status read_waiting(Program& program, records::IndexedFile& file, std::string& area, int most_tries = 300);

}  // namespace qir::outside
