// The reply reader of the transfers and goods-entries jobs: walks RESPOSTA.TXT and hands
// each record to the job's record action.
//
// The reply (see common/reply_stream.h): two head bytes, then records, each a lead byte
// and R characters, and at the end a lead byte and "FIM_FIM|". A record's first 8
// characters are its end-test field, compared with "FIM_FIM|" (exactly) and never
// stored; the rest is its body, in which one byte, the separator between the integer
// digits and the decimals of a quantity, is read and dropped whatever it holds. The
// record action gets the record as the job keeps it in its reply buffer: the end-test
// field and the body without the separator (R - 1 characters). The reader neither
// counts nor limits the records: the actions do.
//
// A missing or empty reply has no record. A reply without its end tag ends at the end of
// the file where a lead byte is due: every whole record before it is delivered (an error
// page's bytes so make records, which the jobs' digit checks refuse). Beyond the job of
// old, a record that the end of the file cuts short is dropped (the site sends it
// again), with a line that the jobs make a diagnostic (standard error).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/field.h"

namespace qir::transfers {

// A record kind of these replies.
struct ReplyRecordKind {
  std::size_t width;      // R: the record after its lead byte, end-test field included
  std::size_t separator;  // the place (from 1, in the record) of the byte read and dropped
};

inline constexpr std::size_t kEndTestWidth = 8;
inline constexpr std::string_view kEndTag = "FIM_FIM|";

// What one reading met.
struct ReplySummary {
  bool opened = false;   // the reply could be opened
  bool end_tag = false;  // the reading ended at "FIM_FIM|"
  std::size_t records = 0;  // records handed to the action
  std::size_t cut = 0;      // a record cut short by the end of the file (0 or 1)
};

// A reply that held something (a record, or the start of one) and never reached its end
// tag: the jobs say so among their diagnostics. An empty reply is no such reply.
inline bool lacks_end_tag(const ReplySummary& read) { return !read.end_tag && read.records + read.cut > 0; }

using RecordAction = std::function<void(std::string_view record)>;
using Console = std::function<void(std::string_view line)>;

// Reads `reply` with records of `kind` and calls `action` for each whole record, in
// file order. A cut record is named on `console` (the jobs make it a diagnostic).
ReplySummary read_reply(const std::filesystem::path& reply, ReplyRecordKind kind, const RecordAction& action,
                        const Console& console);

// A numeric field of a record as the record action gets it, with its name for people.
struct NamedField {
  const char* name;
  FieldDesc at;
};

// The first of `fields` in `record` that holds a byte that no zoned number holds
// (zoned_digits), worded for a console line: its name and its bytes as received
// ("produto \"00AB00\""); empty when every one is sound. Beyond the job of old, which
// took any byte's low half for a digit (so "00AB002,5x0" was booked as 12002.580).
std::string unreadable_field(std::string_view record, std::initializer_list<NamedField> fields);

}  // namespace qir::transfers
