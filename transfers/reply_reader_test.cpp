// The reply reader of the transfers and goods entries, on replies of every shape.
#include "transfers/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"

namespace qir::transfers {
namespace {

using platform::testing::ScratchFolder;
using platform::testing::write_file;

// 41 = 8 end-test + 10 id + 6 product + 7 integer digits + 1 separator + 3 decimals + 6 customer.
// The separator sits at 8+10+6+7+1 = 32.
constexpr ReplyRecordKind kKind{41, 32};  // the transfer line: separator at 32

// A transfer line of the reply: end-test field, id, product, quantity with `sep`, customer.
std::string line(std::string_view id, char sep = ',', std::string_view end_test = "        ") {
  // Builds the 41 characters that follow a record's lead byte; each caller adds the newline that
  // stands for the lead byte.
  return std::string(end_test) + std::string(id) + "000123" + "0000012" + sep + "500" + "000456";
}

// One reply and what reading it must give.
struct Case {
  const char* what;
  std::optional<std::string> reply;  // nothing: no file
  // The same records as the action got them, in order.
  std::vector<std::string> records;  // as handed to the action
  bool end_tag;
  // 0 or 1, since reading stops at the first cut record.
  std::size_t cut;
};

TEST(ReplyReader, RepliesOfEveryShape) {
  // The expected records are the built lines with the separator dropped: 40 characters, whatever
  // separator was sent.
  const std::string rec1 = "        0000000001000123" "0000012500" "000456";
  const std::string rec2 = "        0000000002000123" "0000012500" "000456";
  const Case cases[] = {
      {"missing", std::nullopt, {}, false, 0},
      {"empty", "", {}, false, 0},
      {"two bytes", "xx", {}, false, 0},
      {"only the end tag", "xx\nFIM_FIM|", {}, true, 0},
      {"two records", "xx\n" + line("0000000001") + "\n" + line("0000000002") + "\nFIM_FIM|", {rec1, rec2}, true, 0},
      {"nothing after the end tag is read", "xx\n" + line("0000000001") + "\nFIM_FIM|\n" + line("0000000002"), {rec1},
       true, 0},
      {"no end tag: the end of the file ends it", "xx\n" + line("0000000001"), {rec1}, false, 0},
      {"line ends after the last record", "xx\n" + line("0000000001") + "\r\n", {rec1}, false, 0},
      {"the end tag in lower case is a record",
       "xx\nfim_fim|" + line("0000000001").substr(8) + "\nFIM_FIM|",
       {"fim_fim|0000000001000123" "0000012500" "000456"}, true, 0},
      {"the end tag with a blank for its last character is a record",
       "xx\nFIM_FIM " + line("0000000001").substr(8) + "\nFIM_FIM|",
       {"FIM_FIM 0000000001000123" "0000012500" "000456"}, true, 0},
      {"the end tag without its lead byte is the start of a record cut short", "xxFIM_FIM|", {}, false, 1},
      {"a record cut short is dropped, the ones before it kept",
       "xx\n" + line("0000000001") + "\n" + line("0000000002").substr(0, 30), {rec1}, false, 1},
      {"any separator", "xx\n" + line("0000000001", '.') + "\n" + line("0000000002", ' ') + "\nFIM_FIM|",
       {rec1, rec2}, true, 0},
  };
  // Every case gets a new scratch folder, so a file written for one case is never read by another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    // The "missing" case writes nothing, so the reader must report the reply as not opened.
    if (c.reply) write_file(dir / "RESPOSTA.TXT", *c.reply);
    std::vector<std::string> got, console;
    const ReplySummary s = read_reply(
        dir / "RESPOSTA.TXT", kKind, [&](std::string_view r) { got.emplace_back(r); },
        [&](std::string_view l) { console.emplace_back(l); });
    // Only a reply that exists counts as opened; an empty file is still opened.
    EXPECT_EQ(s.opened, c.reply.has_value());
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(s.records, c.records.size());
    EXPECT_EQ(s.end_tag, c.end_tag);
    EXPECT_EQ(s.cut, c.cut);
    // Each cut record must put exactly one line on the console, and a whole reply none.
    EXPECT_EQ(console.size(), c.cut);
  }
}

}  // namespace
}  // namespace qir::transfers
