/*
 * Writes the text and its line feed under one stream lock, so another thread's stdio output cannot
 * fall between them; a failure is cleared.
 */
#include "platform/output.h"

namespace qir::platform {

void write_line(std::FILE* stream, std::string_view text) noexcept {
  flockfile(stream);
  const bool written = fwrite_unlocked(text.data(), 1, text.size(), stream) == text.size() &&
                       fputc_unlocked('\n', stream) != EOF;
  funlockfile(stream);
  if (!written || std::fflush(stream) != 0) std::clearerr(stream);  // dropped; the next line tries again
}

}  // namespace qir::platform
