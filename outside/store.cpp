/*
 * Opens a layout's store file at the host path its Windows path maps to, and reads a record by
 * key, trying again while another program holds the lock. Both functions report failure to the
 * caller without throwing.
 */
#include "outside/store.h"

#include <chrono>

namespace qir::outside {

std::unique_ptr<records::IndexedFile> open_store(Program& program, const layouts::Layout& layout, records::OpenMode mode,
                                               std::string* why) {
  const auto host = program.paths.host(layout.path);
  if (!host) {
    *why = fmt::format("{} fora da raiz", layout.path);
    return nullptr;
  }
  auto file = std::make_unique<records::IndexedFile>(*host, layout.attributes);
  // A path inside the root can still fail to open here. The status text goes into `why` together
  // with the layout's name.
  const records::Status st = file->open(mode);
  if (!st.ok()) {
    *why = fmt::format("arquivo {} não aberto (status {})", layout.name, st.str());
    return nullptr;
  }
  return file;
}

records::Status read_waiting(Program& program, records::IndexedFile& file, std::string& area, int most_tries) {
  records::Status st = file.read(area);
  // Only a locked status is retried; any other status comes back after the first read. With the
  // default 300, at most 299 pauses of 100 ms come between the reads. A `most_tries` of 1 or less
  // gives a single read.
  for (int tries = 1; st == records::kLocked && tries < most_tries; ++tries) {
    program.runtime.pause(std::chrono::milliseconds(100));
    st = file.read(area);
  }
  return st;
}

}  // namespace qir::outside
