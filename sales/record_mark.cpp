#include "sales/record_mark.h"

#include <string>

#include "common/lock_wait.h"

namespace qir::sales {

records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting) {
  const records::Attributes& attributes = file.attributes();
  std::string area(attributes.record_length, ' ');
  FieldDesc{attributes.prime.pos, attributes.prime.len}.put(area, key);
  const records::Status read = wait_out_lock([&] { return file.read(area); }, waiting);
  if (!read.ok()) return read;
  mark.in(area)[0] = value;
  const records::Status rewritten = file.rewrite(area);
  file.release();
  return rewritten;
}

}  // namespace qir::sales
