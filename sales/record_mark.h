// Setting a mark on a store record without undoing the store system's changes.
//
// The mark is one byte. The record is read again by its prime key with its lock
// (waiting out "99"), the byte set, the record rewritten and its lock let go: every
// other byte keeps what the store system holds at that moment, also when it changed
// the record since the job first read it.
//
// The completion of a cut pass marks a record only while it is still the record that
// the pass exported (the check of its identity, image_check, kept in the marks
// journal): between the cut and the next run the store system may have used the key
// again for another record, which has not gone. The identity is what a new record
// under the same key differs in (a sale's date, time and amount; a movement's
// counterpart, document, type and quantity), not the whole image: the store system
// may change other fields of a sale that went (a payment slot, an invoice number),
// and such a sale must not go a second time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "common/field.h"
#include "platform/records/indexed_file.h"

namespace qir::sales {

// The fields that tell a record of the store file `store` (a layout's name) from
// another one written later under its key; empty for a file whose records have none
// (then every record counts as the one exported).
std::span<const FieldDesc> identity_of(std::string_view store);

// The check of the identity of `record`, a record of the store file `store`: the
// CRC-32 of its identity fields, one after the other.
std::uint32_t image_check(std::string_view record, std::string_view store);

// Sets byte `mark` of the record whose prime key is `key` to `value`, through `file`
// (open for update). "00" when marked; "23" when the record is gone; else the status
// of the read or the rewrite that failed (the record is then left as it was).
// With `image`, only a record whose image_check (as a record of `store`) is `image` is
// marked: another one is left as it was, its lock let go, with "00" and `*changed` set.
// `waiting` runs before each pause while the record is held.
records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting = {}, std::optional<std::uint32_t> image = {},
                         std::string_view store = {}, bool* changed = nullptr);

}  // namespace qir::sales
