// Setting a mark on a store record without undoing the store system's changes.
//
// The mark is one byte. The record is read again by its prime key with its lock
// (waiting out "99"), the byte set, the record rewritten and its lock let go: every
// other byte keeps what the store system holds at that moment, also when it changed
// the record since the job first read it.
//
// The completion of a cut pass marks a record only while it still holds the image that
// the pass exported (its check, image_check, kept in the marks journal): between the
// cut and the next run the store system may have used the key again for another
// record, which has not gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/field.h"
#include "platform/records/indexed_file.h"

namespace qir::sales {

// The check of the record image `record` as a pass that marks byte `mark` with `value`
// exported it: the CRC-32 of its bytes with that byte set to `value`, so that the mark
// itself, set since or not, is no change.
std::uint32_t image_check(std::string_view record, FieldDesc mark, char value);

// Sets byte `mark` of the record whose prime key is `key` to `value`, through `file`
// (open for update). "00" when marked; "23" when the record is gone; else the status
// of the read or the rewrite that failed (the record is then left as it was).
// With `image`, only a record whose image_check is `image` is marked: another one is
// left as it was, its lock let go, with "00" and `*changed` set.
// `waiting` runs before each pause while the record is held.
records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting = {}, std::optional<std::uint32_t> image = {},
                         bool* changed = nullptr);

}  // namespace qir::sales
