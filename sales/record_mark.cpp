#include "sales/record_mark.h"

#include <string>

#include "common/crc32.h"
#include "common/lock_wait.h"

namespace qir::sales {

std::uint32_t image_check(std::string_view record, FieldDesc mark, char value) {
  std::string image(record);
  if (mark.end() <= image.size()) mark.in(image)[0] = value;
  return crc32(image);
}

records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting, std::optional<std::uint32_t> image, bool* changed) {
  const records::Attributes& attributes = file.attributes();
  std::string area(attributes.record_length, ' ');
  FieldDesc{attributes.prime.pos, attributes.prime.len}.put(area, key);
  const records::Status read = wait_out_lock([&] { return file.read(area); }, waiting);
  if (!read.ok()) return read;
  if (image && image_check(area, mark, value) != *image) {
    file.release();
    *changed = true;
    return records::kOk;
  }
  mark.in(area)[0] = value;
  const records::Status rewritten = file.rewrite(area);
  file.release();
  return rewritten;
}

}  // namespace qir::sales
