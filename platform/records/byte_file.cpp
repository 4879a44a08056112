/*
 * Record reads and writes over the buffered plain file; each operation stores its status in last_,
 * which status() then reports.
 */
#include "platform/records/byte_file.h"

namespace qir::records {

Status ByteFile::read(std::string& area) {
  std::string got;
  last_ = file_.read(length_, got);
  if (!last_.ok()) return last_;
  if (area.size() < length_) area.resize(length_, ' ');
  // A short last record replaces only its own bytes, so the rest of the area keeps what it held
  // before.
  area.replace(0, got.size(), got);
  if (got.size() < length_) last_ = kShortRecord;
  return last_;
}

Status ByteFile::read(char& byte) { return last_ = file_.read_byte(byte); }

Status ByteFile::read_bytes(std::size_t n, std::string& out) {
  // Asking for zero bytes gives "00" without touching the file.
  if (n == 0) return last_ = kOk;
  return last_ = file_.read(n, out);
}

Status ByteFile::write(std::string_view area) {
  if (area.size() >= length_) return last_ = file_.write(area.substr(0, length_));
  std::string padded(area);
  padded.resize(length_, ' ');
  return last_ = file_.write(padded);
}

}  // namespace qir::records
