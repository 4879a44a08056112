// An outbox record built in a record area, and the separator edit of the store records
// that such a record copies its fields from.
//
// An outbox record is its 7-character tag, then each field after a "|", then "|" and
// "&"; the rest of the 1000-character area stays blank. The outbox writer frames it as
// one line and stops the line at its first "&" (common/outbox.h), so a field must hold
// neither "&" nor "|": the separator edit sees to that for the fields copied from a
// store record.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/field.h"
#include "common/outbox.h"

namespace qir {

// The separator edit: every "&" of `record` becomes "e", then every "|" a blank. A
// record copied into outbox fields after it holds no separator of its own.
void separator_edit(std::span<char> record);

class OutboxRecord {
 public:
  // Blanks `area` and starts the record with `tag`.
  OutboxRecord(OutboxWriter::Record& area, std::string_view tag);

  // A "|" and then `bytes`, as they are.
  OutboxRecord& field(std::string_view bytes);
  // A "|" and then the bytes of `f` in `record`.
  OutboxRecord& field(std::string_view record, FieldDesc f) { return field(f.in(record)); }
  // Each of `fs`, in their order.
  OutboxRecord& fields(std::string_view record, std::span<const FieldDesc> fs);
  // `bytes` right after the last field, without a "|" in front.
  OutboxRecord& follow(std::string_view bytes);
  // The closing "|" and "&"; the record is then complete.
  void end();

  // The characters of the record so far, from the tag on.
  std::size_t size() const { return at_; }

 private:
  void put(std::string_view bytes);

  OutboxWriter::Record& area_;
  std::size_t at_ = 0;
};

}  // namespace qir
