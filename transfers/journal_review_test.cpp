// The review of a run journal and its settle by hand: damage in the middle (a bad
// check, a zero byte) is listed with its place and the whole entries after it are
// read; a cut last entry is a torn tail; settled by hand, the cut run's lines count as
// booked, the damage is left out and the journal before is kept aside.
#include "transfers/journal_review.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing.h"

namespace qir::transfers {
namespace {

using platform::testing::read_file;
using platform::testing::ScratchFolder;
using platform::testing::write_file;

Booking booking(std::string_view id, std::string_view item_key) {
  Booking b;
  b.return_body = return_body(id, "000000101", "1", "001");
  b.item_key = std::string(item_key);
  b.item_key.resize(kBkItemKey.len, ' ');
  b.product = "000123";
  b.quantity = *Decimal::parse("-1.0000");
  b.history = std::string(330, 'h');
  return b;
}

class JournalReviewTest : public ::testing::Test {
 protected:
  // A run that ended with line 0000001234 booked, then a cut run that booked
  // 0000001235 and 0000001236. Returns the journal's bytes.
  std::string cut_journal(const JournalKind& kind) {
    RunJournal j(kind, file(kind));
    EXPECT_TRUE(j.load(&why)) << why;
    EXPECT_TRUE(j.begin(&why)) << why;
    // The goods entries' bookings carry no return body.
    const auto entry = [&](Booking b) {
      if (&kind == &kEntriesJournal) b.return_body.assign(kReturnBodyWidth, ' ');
      return b;
    };
    EXPECT_TRUE(j.add_booking(entry(booking("0000001234", "A1")), &why));
    j.last_booking().booked = true;
    EXPECT_TRUE(j.finish(true, {}, &why)) << why;
    EXPECT_TRUE(j.begin(&why)) << why;
    EXPECT_TRUE(j.add_booking(entry(booking("0000001235", "A2")), &why));
    EXPECT_TRUE(j.add_booking(entry(booking("0000001236", "A3")), &why));
    EXPECT_TRUE(j.sync(&why)) << why;
    return read_file(file(kind));
  }
  std::filesystem::path file(const JournalKind& kind) const {
    return dir_ / (&kind == &kTransfersJournal ? "TRANSFER.JNL" : "ENTRADA.JNL");
  }
  std::vector<std::filesystem::path> aside() const {
    std::vector<std::filesystem::path> out;
    for (const auto& f : std::filesystem::directory_iterator(dir_.path()))
      if (f.path().filename().string().ends_with(".antes")) out.push_back(f.path());
    return out;
  }
  ScratchFolder dir_;
  std::string why;
};

std::vector<std::string> ids(const RunJournal& j) {
  std::vector<std::string> out;
  for (const Booking& b : j.bookings()) out.emplace_back(kRbId.in(std::string_view(b.return_body)));
  return out;
}

TEST_F(JournalReviewTest, DamageInTheMiddleIsListedAndTheWholeEntriesAfterItAreRead) {
  struct Case {
    const char* what;
    char byte;                    // written over the byte `from_end` bytes before the line
    std::size_t from_end;         // feed that ends booking 0000001235's entry
    bool cut_tail;                // the last entry cut short instead
    std::size_t damaged;
    std::vector<std::string> bookings;
    bool reader_refuses;          // the run's reader refuses the journal
  } cases[] = {
      {"a bad check", 'X', 1, false, 1, {"0000001236"}, true},
      {"a zero byte", '\0', 100, false, 1, {"0000001236"}, true},
      {"a cut last entry", 0, 0, true, 0, {"0000001235"}, false},
      {"no damage", 0, 0, false, 0, {"0000001235", "0000001236"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file(kTransfersJournal));
    std::string content = cut_journal(kTransfersJournal);
    const std::size_t second = content.rfind("\nP", content.rfind("\nP") - 1) + 1;  // booking 0000001235's entry
    const std::size_t feed = content.find('\n', second);
    if (c.from_end > 0) content[feed - c.from_end] = c.byte;
    if (c.cut_tail) content.resize(content.size() - 50);
    write_file(file(kTransfersJournal), content);
    RunJournal reader(kTransfersJournal, file(kTransfersJournal));
    EXPECT_EQ(!reader.load(&why), c.reader_refuses) << why;

    JournalReview review(kTransfersJournal, file(kTransfersJournal));
    ASSERT_TRUE(review.read(&why)) << why;
    ASSERT_EQ(review.damaged().size(), c.damaged);
    if (c.damaged > 0) {
      EXPECT_EQ(review.damaged()[0].byte, second);
      EXPECT_EQ(review.damaged()[0].bytes, content.substr(second, feed - second));
    }
    EXPECT_EQ(ids(review.journal()), c.bookings);
    EXPECT_EQ(review.torn_bytes() > 0, c.cut_tail);
    EXPECT_NE(review.journal().booked("0000001234"), nullptr);
    const std::vector<std::string> lines = review.lines(platform::Paths(dir_.path()));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("damaged: entry") != std::string::npos; }),
              static_cast<long>(c.damaged));
    EXPECT_EQ(read_file(file(kTransfersJournal)), content);  // the review writes nothing there
  }
}

TEST_F(JournalReviewTest, SettledByHandTheCutRunsLinesCountAsBookedAndTheJournalBeforeIsKeptAside) {
  std::string content = cut_journal(kTransfersJournal);
  const std::size_t second = content.rfind("\nP", content.rfind("\nP") - 1) + 1;
  content[second + 20] = '\0';  // booking 0000001235's entry damaged
  write_file(file(kTransfersJournal), content);
  std::vector<std::string> review;
  std::string done;
  ASSERT_TRUE(settle_journal_by_hand(kTransfersJournal, file(kTransfersJournal), 0, platform::Paths(dir_.path()),
                                     &review, &done, &why))
      << why;
  EXPECT_NE(done.find("cut run settled by hand: 1 booking(s) (0000001236) kept as booked"), std::string::npos) << done;
  EXPECT_NE(done.find("1 damaged entr(y/ies) left out"), std::string::npos) << done;
  ASSERT_EQ(aside().size(), 1u);
  EXPECT_EQ(read_file(aside()[0]), content);
  RunJournal j(kTransfersJournal, file(kTransfersJournal));
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_EQ(j.torn_bytes(), 0u);
  EXPECT_TRUE(j.bookings().empty());
  EXPECT_TRUE(j.headers().empty());
  EXPECT_NE(j.booked("0000001234"), nullptr);
  ASSERT_NE(j.booked("0000001236"), nullptr);
  EXPECT_EQ(*j.booked("0000001236"), return_body("0000001236", "000000101", "1", "001"));
  EXPECT_EQ(j.booked("0000001235"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file(kTransfersJournal).string() + ".conferir"));

  // Once settled, nothing is left to settle: the journal stays as it is.
  const std::string settled = read_file(file(kTransfersJournal));
  ASSERT_TRUE(settle_journal_by_hand(kTransfersJournal, file(kTransfersJournal), 0, platform::Paths(dir_.path()),
                                     &review, &done, &why));
  EXPECT_NE(done.find("nothing to settle"), std::string::npos) << done;
  EXPECT_EQ(read_file(file(kTransfersJournal)), settled);
  EXPECT_EQ(aside().size(), 1u);
}

// The goods entries keep no line ids in their journal: an entry is known by its item.
TEST_F(JournalReviewTest, AGoodsEntriesCutRunSettledByHandLeavesNothingToSettle) {
  const std::string content = cut_journal(kEntriesJournal);
  JournalReview review(kEntriesJournal, file(kEntriesJournal));
  ASSERT_TRUE(review.read(&why)) << why;
  const std::vector<std::string> lines = review.lines(platform::Paths(dir_.path()));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("booking 002: entry of document") != std::string::npos;
  }));
  std::vector<std::string> said;
  std::string done;
  ASSERT_TRUE(settle_journal_by_hand(kEntriesJournal, file(kEntriesJournal), 0, platform::Paths(dir_.path()), &said,
                                     &done, &why))
      << why;
  EXPECT_NE(done.find("2 booking(s) (A2 A3) left to their items"), std::string::npos) << done;
  RunJournal j(kEntriesJournal, file(kEntriesJournal));
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_TRUE(j.bookings().empty());
  ASSERT_EQ(aside().size(), 1u);
  EXPECT_EQ(read_file(aside()[0]), content);
}

}  // namespace
}  // namespace qir::transfers
