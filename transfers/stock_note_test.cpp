// The stock note: each held move of a run with its seq, its quantity and its item, read
// back as written; a note of the build before (seqs alone) read too; a note that is no
// note of either form says nothing.
#include "transfers/stock_note.h"

#include <gtest/gtest.h>

namespace qir::transfers {
namespace {

constexpr std::string_view kRun = "0123456789ABCDEF", kOther = "FEDCBA9876543210";

Booking booking(int seq, std::string_view quantity, std::string_view key) {
  Booking b;
  b.seq = seq;
  b.quantity = *Decimal::parse(quantity);
  b.item_key = std::string(key);
  b.item_key.resize(kBkItemKey.len, ' ');
  return b;
}

TEST(StockNote, EachHeldMoveKeepsItsQuantityAndItsItem) {
  const Booking first = booking(1, "-2.5000", "2010000001011  00C000456001");
  const Booking second = booking(2, "12.0000", "10312345678002");
  std::string note = note_after("", kRun, first, true);
  note = note_after(note, kRun, second, true);
  const StockNote n = read_stock_note(note);
  EXPECT_EQ(n.run, kRun);
  ASSERT_EQ(n.held.size(), 2u);
  EXPECT_EQ(n.held[0].seq, 1);
  EXPECT_EQ(n.held[0].quantity, first.quantity);
  EXPECT_EQ(n.held[0].item_key, first.item_key);
  EXPECT_EQ(n.held[1].quantity, second.quantity);
  EXPECT_EQ(n.held[1].item_key, second.item_key);
  EXPECT_TRUE(note_holds(note, kRun, first));
  EXPECT_FALSE(note_holds(note, kOther, first));
  // Taken back: the move goes; a booking that the journal lost (seq 0) is known by its item.
  note = note_after(note, kRun, first, false);
  EXPECT_FALSE(note_holds(note, kRun, first));
  Booking lost = second;
  lost.seq = 0;
  EXPECT_TRUE(note_holds(note, kRun, lost));
  note = note_after(note, kRun, lost, false);
  EXPECT_TRUE(read_stock_note(note).held.empty());
  // Another run's note says that no booking of this run moved the stock.
  EXPECT_EQ(read_stock_note(note_after(note, kOther, first, true)).held.size(), 1u);
}

TEST(StockNote, ANoteOfTheBuildBeforeIsReadAndOneOfNoFormSaysNothing) {
  const StockNote before = read_stock_note(std::string(kRun) + "001003");
  EXPECT_EQ(before.run, kRun);
  ASSERT_EQ(before.held.size(), 2u);
  EXPECT_EQ(before.held[1].seq, 3);
  EXPECT_FALSE(before.held[1].quantity);
  EXPECT_TRUE(note_holds(std::string(kRun) + "001003", kRun, booking(3, "1", "")));
  // Rewritten after a settle of this build, its moves keep no quantity they never had.
  const StockNote after = read_stock_note(note_after(std::string(kRun) + "001003", kRun, booking(1, "-1", "K"), false));
  ASSERT_EQ(after.held.size(), 1u);
  EXPECT_EQ(after.held[0].seq, 3);
  EXPECT_FALSE(after.held[0].quantity);
  for (const std::string& bad : {std::string("short"), std::string(kRun) + "00", std::string(kRun) + "+12",
                                std::string(kRun) + "0a1"})
    EXPECT_TRUE(read_stock_note(bad).run.empty()) << bad;
}

}  // namespace
}  // namespace qir::transfers
