// The reply stream against the two shapes of the site's replies: the catalogue's
// 7-byte tags ending at "FIM_FIM", and the transfers' and goods entries' 8-byte
// end-test fields ending at "FIM_FIM|" with fixed-width records.
#include "common/reply_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"

namespace qir {
namespace {

using platform::testing::ScratchFolder;
using platform::testing::write_file;
using Next = ReplyStream::Next;

// What a walk met: each tag (or "<end tag>", "<cut:...>") and each body read.
struct Walked {
  std::vector<std::string> seen;
  bool opened = false;
};

// Walks `bytes` with tags of `width` and bodies of `body` bytes, as the transfers reader does.
Walked walk(const ScratchFolder& dir, std::string_view bytes, std::size_t width, std::string_view end_tag,
            std::size_t body) {
  write_file(dir / "RESPOSTA.TXT", bytes);
  ReplyStream in(dir / "RESPOSTA.TXT", width, end_tag);
  Walked w;
  if (!(w.opened = in.open())) return w;
  std::string b;
  for (Next next; (next = in.next()) != Next::kEnd;) {
    if (next == Next::kEndTag) {
      w.seen.push_back("<end tag>");
      break;
    }
    if (next == Next::kCutTag) {
      w.seen.push_back("<cut:" + std::string(in.tag()) + ">");
      break;
    }
    const bool whole = in.read_body(body, b);
    w.seen.push_back(std::string(in.tag()) + (whole ? "=" : "~") + b);
    if (!whole) break;
  }
  in.close();
  return w;
}

TEST(ReplyStream, TransferShapedReplies) {
  ScratchFolder dir;
  const std::string line1 = "00000001" "0000000042" "000123" "0000012,500" "000777";  // 41 bytes
  const std::string line2 = "xxxxxxxx" "0000000043" "000124" "0000001,000" "000778";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> seen;
  } cases[] = {
      {"two records and the end tag", "\r\n\n" + line1 + "\n" + line2 + "\nFIM_FIM|garbage",
       {line1.substr(0, 8) + "=" + line1.substr(8), line2.substr(0, 8) + "=" + line2.substr(8), "<end tag>"}},
      {"the end tag ends the reading before further records", "\r\n\nFIM_FIM|\n" + line1, {"<end tag>"}},
      {"an empty reply", "", {}},
      {"the head only", "\r\n", {}},
      {"no end tag, a line end after the last record", "\r\n\n" + line1 + "\r\n",
       {line1.substr(0, 8) + "=" + line1.substr(8)}},
      {"an end tag without its lead byte is no end tag", "\r\nFIM_FIM|", {"<cut:IM_FIM|>"}},
      {"the end tag in lower case is a record", "\r\n\nfim_fim|" + line1.substr(8), {"fim_fim|=" + line1.substr(8)}},
      {"a record cut in its body", "\r\n\n" + line1.substr(0, 20), {"00000001~" + line1.substr(8, 12)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked w = walk(dir, c.bytes, 8, "FIM_FIM|", 33);
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(w.seen, c.seen);
  }
}

TEST(ReplyStream, CatalogueShapedReplies) {
  ScratchFolder dir;
  const std::string body = "001MARCA UM                 x";  // 29 bytes
  EXPECT_EQ(walk(dir, "\r\n\nTABEMAR" + body + "\nFIM_FIM", 7, "FIM_FIM", 29).seen,
            (std::vector<std::string>{"TABEMAR=" + body, "<end tag>"}));
  // A tag cut by the end of the file is the start of a record; a line end is none.
  EXPECT_EQ(walk(dir, "\r\n\nTABEMAR" + body + "\nTAB", 7, "FIM_FIM", 29).seen,
            (std::vector<std::string>{"TABEMAR=" + body, "<cut:TAB>"}));
  EXPECT_EQ(walk(dir, "\r\n\nTABEMAR" + body + "\r\n\r\n", 7, "FIM_FIM", 29).seen,
            (std::vector<std::string>{"TABEMAR=" + body}));
}

TEST(ReplyStream, AMissingReplyDoesNotOpen) {
  ScratchFolder dir;
  ReplyStream in(dir / "ARQRES.TXT", 7, "FIM_FIM");
  EXPECT_FALSE(in.open());
}

}  // namespace
}  // namespace qir
