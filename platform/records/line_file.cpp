/*
 * Reads and writes one record per line through the plain file, keeping each call's status in last_
 * so that status() returns it.
 */
#include "platform/records/line_file.h"

namespace qir::records {

Status LineFile::read(std::string& line) {
  std::string got;
  bool complete = false;
  last_ = file_.read_line(got, &complete);
  if (!last_.ok()) return last_;
  // A carriage return is dropped only when read_line reports the line complete; a line without
  // that report keeps its last character.
  if (complete && !got.empty() && got.back() == '\r') got.pop_back();
  line = std::move(got);
  return last_;
}

Status LineFile::write(std::string_view record) {
  last_ = file_.write(record);
  if (last_.ok()) last_ = file_.write("\n");
  return last_;
}

}  // namespace qir::records
