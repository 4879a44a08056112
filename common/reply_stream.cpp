#include "common/reply_stream.h"

#include <algorithm>

namespace qir {
namespace {

constexpr std::size_t kHeadBytes = 2;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

ReplyStream::ReplyStream(std::filesystem::path file, std::size_t tag_width, std::string_view end_tag)
    : file_(std::move(file)), tag_width_(tag_width), end_tag_(end_tag) {}

bool ReplyStream::open() {
  if (!file_.open(records::OpenMode::kInput).ok()) return false;
  std::string head;
  read_body(kHeadBytes, head);  // any two bytes; a shorter reply ends at its first lead byte
  return true;
}

ReplyStream::Next ReplyStream::next() {
  tag_.clear();
  char lead = 0;
  if (!file_.read(lead).ok()) return Next::kEnd;
  if (!read_body(tag_width_, tag_)) {
    // A line end after the last record is no record; any other part of a tag is the
    // start of one that the end of the file cut off.
    const bool line_ends = is_line_end(lead) && std::all_of(tag_.begin(), tag_.end(), is_line_end);
    return tag_.empty() || line_ends ? Next::kEnd : Next::kCutTag;
  }
  return tag_ == end_tag_ ? Next::kEndTag : Next::kRecord;
}

bool ReplyStream::read_body(std::size_t n, std::string& body) {
  body.clear();
  file_.read_bytes(n, body);  // the bytes one at a time would give, taken at once
  return body.size() == n;
}

}  // namespace qir
