// Building an outbox record in a record area (W-REGISTRO or a job's own area).
//
// An outbox record is its tag from the first character on, then each field after a
// "|" at its full fixed width exactly as the field holds it (digits with their leading
// zeros, texts with their trailing blanks), then "|" and "&"; the rest of the area is
// blank. The outbox writer ends a line at its first "&": a text that the store's
// records hold can carry a stray "&" or "|", which would cut or shift the line, so the
// text fields that a job copies from the store go through the separator edit first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "common/field.h"
#include "common/outbox.h"

namespace qir {

// The separator edit: every "&" of `bytes` becomes "e", then every "|" a blank.
inline void separator_edit(std::span<char> bytes) {
  std::replace(bytes.begin(), bytes.end(), '&', 'e');
  std::replace(bytes.begin(), bytes.end(), '|', ' ');
}

class OutboxRecord {
 public:
  // Blanks `area` and puts `tag` at its first character.
  OutboxRecord(OutboxWriter::Record& area, std::string_view tag) : area_(area) {
    area_.fill(' ');
    append(tag);
  }

  // "|" and the field's bytes, as they stand.
  OutboxRecord& field(std::string_view bytes) {
    append("|");
    return append(bytes);
  }
  // "|" and the bytes of each of `fields` in `record`, in their order.
  OutboxRecord& fields(std::string_view record, std::span<const FieldDesc> fields) {
    for (const FieldDesc& f : fields) field(f.in(record));
    return *this;
  }
  // "|" and a text field copied from the store's records, after the separator edit.
  OutboxRecord& text(std::string_view bytes) {
    append("|");
    const std::size_t from = size_;
    append(bytes);
    separator_edit(std::span<char>(area_.data() + from, size_ - from));
    return *this;
  }
  // The bytes right after the previous ones, without a "|".
  OutboxRecord& append(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), area_.size() - size_);
    std::copy_n(bytes.data(), n, area_.data() + size_);
    size_ += n;
    return *this;
  }
  // The closing "|" and "&".
  void end() { append("|&"); }

  // Characters of the record so far.
  std::size_t size() const { return size_; }

 private:
  OutboxWriter::Record& area_;
  std::size_t size_ = 0;
};

}  // namespace qir
