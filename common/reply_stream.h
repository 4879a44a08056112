// The site's replies, read as a stream of tagged records.
//
// A reply that GNU Wget wrote from the site's answer (the catalogue's ARQRES.TXT, the
// transfers' and goods entries' RESPOSTA.TXT) is a stream of fixed-width records with
// no line structure:
//
//   head      2 bytes, any content, skipped
//   records   one after the other: a lead byte (any content, skipped), a tag of the
//             reply's tag width, and a body whose width the tag or the kind of reply
//             gives, read by the caller
//   end       a lead byte and the reply's end tag; nothing after it is read
//
// The end of the file where a lead byte is due ends the reply as the end tag does; so
// do line ends (CR, LF) that run from there to the end of the file. The stream reads the
// reply through the platform's byte file, as one byte at a time would (a tag or a body
// is taken from the buffer at once), and never holds it whole. It only walks: what a
// tag means and what becomes of a body is the caller's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/records/byte_file.h"

namespace qir {

class ReplyStream {
 public:
  // What `next()` met.
  enum class Next {
    kRecord,  // a lead byte and a whole tag, in `tag()`
    kEndTag,  // a lead byte and the end tag
    kEnd,     // the end of the file where a lead byte was due
    kCutTag,  // the end of the file inside a tag: the start of a record that was cut off
  };

  // The reply `file`, whose tags are `tag_width` bytes and whose end tag is `end_tag`
  // (of the same width).
  ReplyStream(std::filesystem::path file, std::size_t tag_width, std::string_view end_tag);

  // Opens the reply and reads its two head bytes. False when the file is missing or
  // cannot be opened.
  bool open();
  void close() { file_.close(); }

  // Reads the next lead byte and tag.
  Next next();
  // The tag that the last `next()` read (what came of it, when it was cut off).
  std::string_view tag() const { return tag_; }

  // Reads the next `n` bytes of a body into `body`, replacing its content. False when
  // the end of the file came first; `body` then holds the bytes that came.
  bool read_body(std::size_t n, std::string& body);

 private:
  records::ByteFile file_;
  std::size_t tag_width_;
  std::string end_tag_;
  std::string tag_;
};

}  // namespace qir
