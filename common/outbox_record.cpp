#include "common/outbox_record.h"

#include <algorithm>

namespace qir {

void separator_edit(std::span<char> record) {
  std::replace(record.begin(), record.end(), '&', 'e');
  std::replace(record.begin(), record.end(), '|', ' ');
}

OutboxRecord::OutboxRecord(OutboxWriter::Record& area, std::string_view tag) : area_(area) {
  area_.fill(' ');
  put(tag);
}

OutboxRecord& OutboxRecord::field(std::string_view bytes) {
  put("|");
  put(bytes);
  return *this;
}

OutboxRecord& OutboxRecord::fields(std::string_view record, std::span<const FieldDesc> fs) {
  for (const FieldDesc& f : fs) field(record, f);
  return *this;
}

OutboxRecord& OutboxRecord::follow(std::string_view bytes) {
  put(bytes);
  return *this;
}

void OutboxRecord::end() { put("|&"); }

// Past the end of the area nothing is written: no record of the system comes near it.
void OutboxRecord::put(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), area_.size() - at_);
  std::copy_n(bytes.data(), n, area_.data() + at_);
  at_ += n;
}

}  // namespace qir
