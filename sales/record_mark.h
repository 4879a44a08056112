// Setting a mark on a store record without undoing the store system's changes.
//
// The mark is one byte. The record is read again by its prime key with its lock
// (waiting out "99"), the byte set, the record rewritten and its lock let go: every
// other byte keeps what the store system holds at that moment, also when it changed
// the record since the job first read it.
#pragma once

#include <functional>
#include <string_view>

#include "common/field.h"
#include "platform/records/indexed_file.h"

namespace qir::sales {

// Sets byte `mark` of the record whose prime key is `key` to `value`, through `file`
// (open for update). "00" when marked; "23" when the record is gone; else the status
// of the read or the rewrite that failed (the record is then left as it was).
// `waiting` runs before each pause while the record is held.
records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting = {});

}  // namespace qir::sales
