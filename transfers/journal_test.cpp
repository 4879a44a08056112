// The transfers journal: what a run books survives into the next run until a post-back
// clears it; what a crash leaves pending comes back pending; a torn tail is no entry.
#include "transfers/journal.h"

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::transfers {
namespace {

using platform::testing::read_file;
using platform::testing::ScratchFolder;
using platform::testing::write_file;

std::string body(std::string_view id, std::string_view nf = "000000101", std::string_view item = "001") {
  return std::string(id) + "|" + std::string(nf) + "|1  |" + std::string(item) + "|&";
}
const std::string kKey = "201000000101" "1  " "00C000456" "001";
PendingEntry pending(std::string return_body) {
  return {std::move(return_body), kKey, "000123", "0000100000@", "0000099000@", std::string(330, 'h')};
}

TEST(TransferJournal, BookedLinesLastUntilAPostBackClearsThem) {
  ScratchFolder dir;
  const auto file = dir / "TRANSFER.JNL";
  std::string why;
  {
    TransferJournal j(file);
    ASSERT_TRUE(j.load(&why)) << why;  // missing: empty
    ASSERT_TRUE(j.begin(&why)) << why;
    ASSERT_TRUE(j.add_pending(pending(body("0000001234")), &why));
    j.last_pending().state = PendingEntry::State::kBooked;
    ASSERT_TRUE(j.add_pending(pending(body("0000001235", "000000000", "000")), &why));  // given up
    ASSERT_TRUE(j.sync());
    ASSERT_TRUE(j.settle(true, {}, &why)) << why;
  }
  TransferJournal j(file);
  ASSERT_TRUE(j.load(&why)) << why;
  ASSERT_NE(j.booked("0000001234"), nullptr);
  EXPECT_EQ(*j.booked("0000001234"), body("0000001234"));
  EXPECT_EQ(j.booked("0000001235"), nullptr);
  EXPECT_TRUE(j.pending().empty());
  j.book(body("0000000007"));
  // A post-back that took other lines leaves these.
  ASSERT_TRUE(j.clear_booked({"0000000001"}, &why));
  ASSERT_TRUE(j.clear_booked({"0000001234", "0000000009"}, &why));
  TransferJournal k(file);
  ASSERT_TRUE(k.load(&why));
  EXPECT_EQ(k.booked_count(), 1u);
  EXPECT_NE(k.booked("0000000007"), nullptr);
}

TEST(TransferJournal, ACrashLeavesPendingEntriesAndATornTailIsNoEntry) {
  ScratchFolder dir;
  const auto file = dir / "TRANSFER.JNL";
  std::string why;
  {
    TransferJournal j(file);
    ASSERT_TRUE(j.load(&why));
    j.book(body("0000000001"));
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_pending(pending(body("0000001234")), &why));
    ASSERT_TRUE(j.sync());
    // The run dies here: no settle.
  }
  write_file(file, read_file(file) + "P0000009");  // a torn entry at the end
  TransferJournal j(file);
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_NE(j.booked("0000000001"), nullptr);
  ASSERT_EQ(j.pending().size(), 1u);
  EXPECT_EQ(j.pending()[0].return_body, body("0000001234"));
  EXPECT_EQ(j.pending()[0].item_key, kKey);
  EXPECT_EQ(j.pending()[0].stock_after, "0000099000@");
  EXPECT_EQ(j.pending()[0].history, std::string(330, 'h'));
  EXPECT_EQ(j.pending()[0].state, PendingEntry::State::kUnknown);
  // A failed commit keeps the pending entries too.
  ASSERT_TRUE(j.begin(&why));
  ASSERT_TRUE(j.settle(false, {}, &why));
  TransferJournal k(file);
  ASSERT_TRUE(k.load(&why));
  EXPECT_EQ(k.pending().size(), 1u);
}

// The headers a run writes go with its pending entries: kept when the run did not
// settle, gone when it did (a void one at once). Invoices left to issue last until
// each is marked issued.
TEST(TransferJournal, HeadersGoWithTheRunAndInvoicesLastUntilIssued) {
  ScratchFolder dir;
  const auto file = dir / "TRANSFER.JNL";
  const std::string h1 = "201000000101" "1  " "00C000456", h2 = "201000000102" "1  " "00C000456";
  const std::string i1 = "000000101" "000456" "1  ", i2 = "000000102" "000789" "1  ";
  std::string why;
  {
    TransferJournal j(file);
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_header({h1, "000000100"}, &why));
    ASSERT_TRUE(j.add_header({h2, "000000101"}, &why));
    ASSERT_TRUE(j.void_header(&why));  // 102 was another program's
    ASSERT_TRUE(j.add_pending(pending(body("0000001234")), &why));
    ASSERT_TRUE(j.sync());
  }
  {
    TransferJournal j(file);
    ASSERT_TRUE(j.load(&why)) << why;
    ASSERT_EQ(j.headers().size(), 1u);
    EXPECT_EQ(j.headers()[0].key, h1);
    EXPECT_EQ(j.headers()[0].number_before, "000000100");
    ASSERT_TRUE(j.begin(&why));  // a failed commit keeps them
    ASSERT_TRUE(j.settle(false, {i1}, &why));
  }
  {
    TransferJournal j(file);
    ASSERT_TRUE(j.load(&why));
    EXPECT_EQ(j.headers().size(), 1u);
    EXPECT_TRUE(j.to_issue().empty());
    j.drop_unknown();
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_header({h2, "000000100"}, &why));
    ASSERT_TRUE(j.settle(true, {i1, i2}, &why));
    EXPECT_TRUE(j.headers().empty());
    ASSERT_TRUE(j.issued(i1, &why)) << why;
    // The run ends here, before issuing 102.
  }
  write_file(file, read_file(file) + "D0000001");  // a torn mark is no mark
  TransferJournal j(file);
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_TRUE(j.headers().empty());
  EXPECT_TRUE(j.pending().empty());
  EXPECT_EQ(j.to_issue(), std::vector<std::string>{i2});
}

TEST(TransferJournal, AFileThatIsNoJournalIsRefused) {
  ScratchFolder dir;
  std::string why;
  for (const char* content : {"hello\n", "QIR TRANSFER JOURNAL 3\nXabc"}) {
    write_file(dir / "J", content);
    TransferJournal j(dir / "J");
    EXPECT_FALSE(j.load(&why)) << content;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace qir::transfers
