/*
 * Reads the reply through ReplyStream, record by record. Each record is rebuilt from the stream's
 * end-test tag and its body with the separator byte removed, then handed to the action in file
 * order. Reading stops at the end tag, at the end of the file, or at the first record the file
 * cuts short, which is counted and named on the console.
 */
#include "transfers/reply_reader.h"

#include <fmt/format.h>

#include <string>

#include "common/reply_stream.h"
#include "common/zoned.h"

namespace qir::transfers {

ReplySummary read_reply(const std::filesystem::path& reply, ReplyRecordKind kind, const RecordAction& action,
                        const Console& console) {
  ReplySummary summary;
  ReplyStream stream(reply, kEndTestWidth, kEndTag);
  if (!stream.open()) return summary;
  summary.opened = true;
  std::string body;
  for (;;) {
    const ReplyStream::Next next = stream.next();
    if (next == ReplyStream::Next::kEndTag) {
      summary.end_tag = true;
      break;
    }
    if (next == ReplyStream::Next::kEnd) break;
    // The body is the record after its eight-character end-test field, so a kind of width 41 reads
    // 33 bytes. A failed read means the file ended inside the record.
    const bool whole = next == ReplyStream::Next::kRecord && stream.read_body(kind.width - kEndTestWidth, body);
    if (!whole) {
      ++summary.cut;
      console(fmt::format("Resposta do site cortada no registro {}: registro desprezado", summary.records + 1));
      break;
    }
    std::string record(stream.tag());
    record += body;
    // The separator's place counts from 1 and includes the end-test field, so place 32 erases
    // index 31. The record handed on is one character shorter than the kind's width.
    record.erase(kind.separator - 1, 1);
    action(record);
    ++summary.records;
  }
  stream.close();
  return summary;
}

std::string unreadable_field(std::string_view record, std::initializer_list<NamedField> fields) {
  // Only the first unreadable field is worded; the fields after it are not looked at.
  for (const NamedField& f : fields)
    if (!zoned_digits(f.at.in(record))) return fmt::format("{} \"{}\"", f.name, f.at.in(record));
  return {};
}

}  // namespace qir::transfers
