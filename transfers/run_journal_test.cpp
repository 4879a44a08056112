// The run journal: what a run books lasts until a post-back clears it; what a cut run
// leaves comes back with its run; what an invoice owes lasts until it is paid; a torn
// tail (a real journal cut at every length, or its tail zeroed) is dropped and said,
// damage anywhere else is refused; the journals of the build before are read.
#include "transfers/run_journal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/text.h"
#include "common/zoned.h"
#include "platform/testing.h"

namespace qir::transfers {
namespace {

using platform::testing::read_file;
using platform::testing::ScratchFolder;
using platform::testing::write_file;

std::string body(std::string_view id, std::string_view nf = "000000101", std::string_view item = "001") {
  return return_body(id, nf, "1", item);
}
const std::string kKey = "201000000101" "1  " "00C000456" "001";
Booking booking(std::string return_body, std::string_view product = "000123", std::string_view qty = "-1.0000") {
  Booking b;
  b.return_body = std::move(return_body);
  b.item_key = kKey;
  b.product = std::string(product);
  b.quantity = *Decimal::parse(qty);
  b.history = std::string(330, 'h');
  return b;
}
const std::string h1 = "201000000101" "1  " "00C000456", h2 = "201000000102" "1  " "00C000456";
const std::string i1 = "000000101" "000456" "1  ", i2 = "000000102" "000789" "1  ";

class RunJournalTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "TRANSFER.JNL"; }
  RunJournal journal() const { return RunJournal(kTransfersJournal, file()); }
  ScratchFolder dir_;
  std::string why;
};

TEST_F(RunJournalTest, BookedLinesLastUntilAPostBackClearsThem) {
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why)) << why;  // missing: empty
    ASSERT_TRUE(j.begin(&why)) << why;
    ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
    j.last_booking().booked = true;
    ASSERT_TRUE(j.add_booking(booking(body("0000001235", "000000000", "000")), &why));
    j.withdraw_last();  // given up before any change
    ASSERT_TRUE(j.add_booking(booking(body("0000001236", "000000000", "000")), &why));  // stopped halfway
    ASSERT_TRUE(j.sync());
    ASSERT_TRUE(j.finish(true, {}, &why)) << why;
  }
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why)) << why;
  ASSERT_NE(j.booked("0000001234"), nullptr);
  EXPECT_EQ(*j.booked("0000001234"), body("0000001234"));
  EXPECT_EQ(j.booked("0000001235"), nullptr);
  EXPECT_EQ(j.booked("0000001236"), nullptr);
  // The line stopped halfway stays for the next run's settle.
  ASSERT_EQ(j.bookings().size(), 1u);
  EXPECT_EQ(j.bookings()[0].return_body, body("0000001236", "000000000", "000"));
  ASSERT_TRUE(j.begin(&why));
  // A post-back that took other lines leaves these.
  ASSERT_TRUE(j.clear_booked({"0000000001"}, &why));
  RunJournal k = journal();
  ASSERT_TRUE(k.load(&why));
  EXPECT_EQ(k.booked_count(), 1u);
  ASSERT_TRUE(k.begin(&why));
  ASSERT_TRUE(k.clear_booked({"0000001234", "0000000009"}, &why));
  RunJournal l = journal();
  ASSERT_TRUE(l.load(&why));
  EXPECT_EQ(l.booked_count(), 0u);
}

// A run that books nothing adds its run entry and writes nothing more (the journal is
// not written anew, so an idle run costs one small append); a run that books appends
// its end; a torn tail is written away at the next start.
TEST_F(RunJournalTest, ARunThatBooksNothingOnlyAddsItsRun) {
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
    j.last_booking().booked = true;
    ASSERT_TRUE(j.finish(true, {}, &why));
  }
  const std::string whole = read_file(file());
  std::string runs;
  for (int n = 0; n < 2; ++n) {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why)) << why;
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.sync());
    ASSERT_TRUE(j.finish(true, {}, &why));
    ASSERT_TRUE(j.clear_booked({"0000009999"}, &why));  // a post-back of no booked line
    runs += journal_entry('R', j.run());
    EXPECT_EQ(read_file(file()), whole + runs);
  }
  RunJournal k = journal();
  ASSERT_TRUE(k.load(&why));
  EXPECT_NE(k.booked("0000001234"), nullptr);
  write_file(file(), read_file(file()) + std::string(40, '\0'));  // a torn append
  ASSERT_TRUE(k.load(&why));
  ASSERT_TRUE(k.begin(&why));
  const std::string anew = read_file(file());
  EXPECT_EQ(anew.find('\0'), std::string::npos);
  EXPECT_LT(anew.size(), whole.size() + runs.size());
}

// A journal written anew keeps the booked lines in the order they were booked, a line
// booked again in its first place, without those a post-back took.
TEST_F(RunJournalTest, AJournalWrittenAnewKeepsTheBookedLinesInTheirOrder) {
  const std::vector<std::string> ids = {"0000001239", "0000001234", "0000001237", "0000001235"};
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    for (const std::string& id : ids) {
      ASSERT_TRUE(j.add_booking(booking(body(id)), &why));
      j.last_booking().booked = true;
    }
    ASSERT_TRUE(j.finish(true, {}, &why)) << why;
    ASSERT_TRUE(j.clear_booked({"0000001237"}, &why));
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_booking(booking(body("0000001234", "000000102", "007")), &why));
    j.last_booking().booked = true;
    ASSERT_TRUE(j.finish(true, {}, &why)) << why;
  }
  write_file(file(), read_file(file()) + std::string(10, '\0'));  // a torn tail: written anew
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  const std::string anew = read_file(file());
  std::vector<std::string> order;
  for (std::size_t at = anew.find("\nB"); at != std::string::npos; at = anew.find("\nB", at + 1))
    order.push_back(anew.substr(at + 2, kReturnBodyWidth));
  EXPECT_EQ(order, (std::vector<std::string>{body("0000001239"), body("0000001234", "000000102", "007"),
                                             body("0000001235")}));
}

// A journal grown large is written anew at the end of the run that finds it so (the
// state after its end, read back whole), and the next start only appends its run.
TEST_F(RunJournalTest, AJournalGrownLargeIsWrittenAnewAtARunsEnd) {
  std::size_t rewrites = 0;
  for (int run = 0; run < 40 && rewrites < 2; ++run) {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why)) << why;
    const std::size_t before_start = read_file(file()).size();
    ASSERT_TRUE(j.begin(&why)) << why;
    const std::size_t started = read_file(file()).size();
    if (before_start > 0) {
      EXPECT_EQ(started, before_start + journal_entry('R', j.run()).size()) << run;
    }
    for (int line = 0; line < 50; ++line) {
      ASSERT_TRUE(j.add_booking(booking(body(fmt::format("{:010}", run * 50 + line + 1))), &why));
      j.last_booking().booked = true;
    }
    ASSERT_TRUE(j.sync());
    const std::string synced = read_file(file());
    ASSERT_TRUE(j.finish(true, {i1}, &why)) << why;
    const std::string ended = read_file(file());
    if (ended.size() < synced.size()) {
      ++rewrites;
      EXPECT_GT(synced.size(), std::size_t{40 * 1024});
    } else {
      EXPECT_TRUE(ended.starts_with(synced)) << run;
    }
    RunJournal r = journal();
    ASSERT_TRUE(r.load(&why)) << why;
    EXPECT_TRUE(r.bookings().empty());
    EXPECT_EQ(r.booked_count(), 50u);
    EXPECT_NE(r.booked(fmt::format("{:010}", run * 50 + 50)), nullptr);
    EXPECT_EQ(r.issue_owed(), std::vector<std::string>{i1});
    std::vector<std::string> sent;
    for (int line = 0; line < 50; ++line) sent.push_back(fmt::format("{:010}", run * 50 + line + 1));
    ASSERT_TRUE(j.clear_booked(sent, &why));
  }
  EXPECT_EQ(rewrites, 2u);
}

// A run cut short leaves its bookings with its run and their places in it; a run
// whose changes were not all committed keeps them too; the next run drops them once
// it has settled them, and draws a run of its own.
TEST_F(RunJournalTest, ACutRunLeavesItsBookingsWithItsRun) {
  std::string run;
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    run = j.run();
    ASSERT_TRUE(j.add_header({h1, "000000100"}, &why));
    ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
    ASSERT_TRUE(j.add_booking(booking(body("0000001235", "000000101", "002"), "000124", "-12.5000"), &why));
    ASSERT_TRUE(j.sync());
    // The run dies here.
  }
  EXPECT_EQ(run.size(), 16u);
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_EQ(j.run(), run);
  EXPECT_EQ(j.torn_bytes(), 0u);
  ASSERT_EQ(j.bookings().size(), 2u);
  EXPECT_EQ(j.bookings()[1].seq, 2);
  EXPECT_EQ(j.bookings()[1].return_body, body("0000001235", "000000101", "002"));
  EXPECT_EQ(j.bookings()[1].item_key, kKey);
  EXPECT_EQ(j.bookings()[1].product, "000124");
  EXPECT_EQ(j.bookings()[1].quantity, *Decimal::parse("-12.5"));
  EXPECT_EQ(j.bookings()[1].history, std::string(330, 'h'));
  EXPECT_FALSE(j.bookings()[0].booked);
  ASSERT_EQ(j.headers().size(), 1u);
  EXPECT_EQ(j.headers()[0].number_before, "000000100");
  // Not committed: kept, under the same run.
  ASSERT_TRUE(j.finish(false, {i1}, &why));
  RunJournal k = journal();
  ASSERT_TRUE(k.load(&why));
  EXPECT_EQ(k.run(), run);
  EXPECT_EQ(k.bookings().size(), 2u);
  EXPECT_TRUE(k.issue_owed().empty());
  ASSERT_TRUE(k.begin(&why));
  EXPECT_NE(k.run(), run);
  RunJournal l = journal();
  ASSERT_TRUE(l.load(&why));
  EXPECT_TRUE(l.bookings().empty());
  EXPECT_TRUE(l.headers().empty());
}

// An invoice owes its issue, then (unauthorised) its notices, then nothing; a void
// header goes at once.
TEST_F(RunJournalTest, InvoicesOweTheirIssueThenTheirNoticesUntilPaid) {
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    ASSERT_TRUE(j.add_header({h1, "000000100"}, &why));
    ASSERT_TRUE(j.add_header({h2, "000000101"}, &why));
    ASSERT_TRUE(j.void_header(&why));  // 102 was another program's
    ASSERT_TRUE(j.sync());
  }
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why)) << why;
  ASSERT_EQ(j.headers().size(), 1u);
  EXPECT_EQ(j.headers()[0].key, h1);
  ASSERT_TRUE(j.begin(&why));
  ASSERT_TRUE(j.finish(true, {i1, i2}, &why));
  ASSERT_TRUE(j.issued(i1, true, &why)) << why;
  ASSERT_TRUE(j.issued(i2, false, &why)) << why;
  {
    RunJournal k = journal();  // the run ends here, before the notices of 102
    ASSERT_TRUE(k.load(&why));
    EXPECT_TRUE(k.issue_owed().empty());
    EXPECT_EQ(k.notice_owed(), std::vector<std::string>{i2});
  }
  ASSERT_TRUE(j.noticed(i2, &why));
  RunJournal k = journal();
  ASSERT_TRUE(k.load(&why));
  EXPECT_TRUE(k.issue_owed().empty());
  EXPECT_TRUE(k.notice_owed().empty());
}

// A real journal cut at every length, and with its tail zeroed from every byte: the
// entries wholly before the cut are read, the rest is a torn tail, dropped and counted.
TEST_F(RunJournalTest, ATornOrZeroedTailIsDroppedAtEveryLength) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  j.begin(&why);
  ASSERT_TRUE(j.finish(true, {i1}, &why));  // an issue owed, written whole
  const std::size_t whole_end = read_file(file()).size();
  ASSERT_TRUE(j.add_header({h1, "000000101"}, &why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001235", "000000101", "002")), &why));
  ASSERT_TRUE(j.issued(i1, false, &why));
  const std::string content = read_file(file());
  // Where each entry ends, from the head line on.
  const std::size_t head_end = content.find('\n') + 1;
  std::vector<std::size_t> ends;
  for (std::size_t at = head_end; at < content.size(); at = ends.back()) ends.push_back(content.find('\n', at) + 1);
  ASSERT_EQ(ends.size(), 6u);  // run, issue owed, header, two bookings, notice owed
  auto expected_at = [&](std::size_t cut) {
    std::size_t last = head_end, n = 0;
    for (std::size_t e : ends)
      if (e <= cut) last = e, ++n;
    return std::pair{last, n};
  };
  for (const bool zeroed : {false, true}) {
    for (std::size_t cut = head_end; cut <= content.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << (zeroed ? "zeroed from " : "cut at ") << cut);
      std::string torn = content.substr(0, cut);
      if (zeroed) torn += std::string(content.size() - cut, '\0');
      write_file(file(), torn);
      RunJournal r = journal();
      ASSERT_TRUE(r.load(&why)) << why;
      const auto [last, entries] = expected_at(cut);
      EXPECT_EQ(r.torn_bytes(), torn.size() - last);
      // What was read: the run, the owed issue, the header, then each booking, then the mark.
      EXPECT_EQ(r.run().empty(), entries < 1);
      EXPECT_EQ(r.headers().size(), cut >= ends[2] ? 1u : 0u);
      std::size_t bookings = 0;
      for (std::size_t k : {3u, 4u}) bookings += cut >= ends[k] ? 1 : 0;
      EXPECT_EQ(r.bookings().size(), bookings);
      EXPECT_EQ(r.notice_owed().size(), cut >= ends[5] ? 1u : 0u);
      EXPECT_EQ(r.issue_owed().size(), cut >= ends[1] && cut < ends[5] ? 1u : 0u);
    }
  }
  EXPECT_EQ(whole_end, ends[1]);
}

// A run's end is appended as one group after the run's entries: cut at any length or
// zeroed from any byte (a power cut before its sync), it stands for nothing and the run
// is a cut one (its bookings and header back, no line booked, no invoice owing); whole,
// the run is over. The lines a post-back took are appended after it, each on its own.
TEST_F(RunJournalTest, ARunsEndCountsOnlyWhole) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  ASSERT_TRUE(j.add_header({h1, "000000100"}, &why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
  j.last_booking().booked = true;
  ASSERT_TRUE(j.add_booking(booking(body("0000001235", "000000000", "000")), &why));
  j.withdraw_last();
  ASSERT_TRUE(j.sync());
  const std::string before = read_file(file());
  ASSERT_TRUE(j.finish(true, {i1}, &why)) << why;
  const std::string ended = read_file(file());
  ASSERT_TRUE(ended.starts_with(before));
  for (const bool zeroed : {false, true}) {
    for (std::size_t cut = before.size(); cut <= ended.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << (zeroed ? "zeroed from " : "cut at ") << cut);
      write_file(file(), ended.substr(0, cut) + (zeroed ? std::string(ended.size() - cut, '\0') : ""));
      RunJournal r = journal();
      ASSERT_TRUE(r.load(&why)) << why;
      const bool whole = cut == ended.size();
      EXPECT_EQ(r.bookings().size(), whole ? 0u : 2u);
      EXPECT_EQ(r.headers().size(), whole ? 0u : 1u);
      EXPECT_EQ(r.booked("0000001234") != nullptr, whole);
      EXPECT_EQ(r.issue_owed().size(), whole ? 1u : 0u);
      EXPECT_EQ(r.booked("0000001235"), nullptr);
    }
  }
  write_file(file(), ended);
  ASSERT_TRUE(j.clear_booked({"0000001234"}, &why));
  const std::string cleared = read_file(file());
  EXPECT_TRUE(cleared.starts_with(ended));
  RunJournal r = journal();
  ASSERT_TRUE(r.load(&why));
  EXPECT_EQ(r.booked_count(), 0u);
  EXPECT_EQ(r.issue_owed(), std::vector<std::string>{i1});
}

// One changed byte in any entry, the last one too: the journal is refused as damaged,
// naming the entry by its number and its first byte in the file; the whole entries
// around it are read, the damaged one is not.
TEST_F(RunJournalTest, ADamagedEntryIsRefusedWherever) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001234"), "000123", "-0.2500"), &why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001235")), &why));
  ASSERT_TRUE(j.sync());
  const std::string content = read_file(file());
  const std::size_t head_end = content.find('\n') + 1;
  // A digit of the first booking's quantity: -0.2500 made -8.2500.
  const std::size_t qty = content.find("0000000250P", head_end);
  ASSERT_NE(qty, std::string::npos);
  for (std::size_t at : {head_end + 3, qty + 3, content.size() - 20, content.size() - 2}) {
    SCOPED_TRACE(at);
    std::string damaged = content;
    damaged[at] = damaged[at] == '8' ? '9' : '8';
    write_file(file(), damaged);
    RunJournal r = journal();
    EXPECT_FALSE(r.load(&why));
    EXPECT_TRUE(r.damaged());
    EXPECT_NE(why.find("danificada"), std::string::npos) << why;
    ASSERT_EQ(r.bad_entries().size(), 1u);
    const RunJournal::BadEntry& bad = r.bad_entries()[0];
    EXPECT_FALSE(bad.torn);
    EXPECT_LE(bad.byte, at);
    EXPECT_LT(at, bad.byte + bad.bytes.size());
    EXPECT_EQ(damaged.substr(bad.byte, bad.bytes.size()), bad.bytes);
    EXPECT_NE(why.find(fmt::format("entrada {} (byte {} do arquivo)", bad.number, bad.byte)), std::string::npos) << why;
    // Entry 1 is the run, entry 2 the first booking, entry 3 the second.
    const std::size_t number = at < qty ? 1 : at < content.size() - 30 ? 2 : 3;
    EXPECT_EQ(bad.number, number);
    EXPECT_EQ(r.bookings().size(), number == 1 ? 2u : 1u);
  }
}

// A power cut may keep a later page of an unsynced append and lose an earlier one: zeros
// inside an entry to the end of their sector, whole entries after them. Everything from
// that entry on was never synced: a torn tail, its whole bookings said with their run.
TEST_F(RunJournalTest, ZerosToTheirSectorsEndTearEverythingFromThem) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  for (const char* id : {"0000001234", "0000001235", "0000001236", "0000001237"})
    ASSERT_TRUE(j.add_booking(booking(body(id)), &why));
  ASSERT_TRUE(j.sync());
  const std::string content = read_file(file());
  const std::size_t second = content.find("P002");
  ASSERT_NE(second, std::string::npos);
  std::string holed = content;
  const std::size_t from = second + 100, to = (from / 512 + 1) * 512;
  ASSERT_LT(to, content.find("P004"));
  std::fill(holed.begin() + static_cast<std::ptrdiff_t>(from), holed.begin() + static_cast<std::ptrdiff_t>(to), '\0');
  write_file(file(), holed);
  RunJournal r = journal();
  ASSERT_TRUE(r.load(&why)) << why;
  EXPECT_EQ(r.bookings().size(), 1u);
  EXPECT_EQ(r.torn_bytes(), content.size() - second);
  ASSERT_EQ(r.torn_bookings().size(), 1u);
  EXPECT_EQ(r.torn_bookings()[0].run, j.run());
  EXPECT_EQ(r.torn_bookings()[0].booking.seq, 4);
  EXPECT_EQ(r.torn_bookings()[0].booking.product, "000123");
}

// What no power cut leaves, before a whole entry: a zero byte alone (at byte 60, in the
// first booking), zeros that end before their sector does, bytes gone from the middle.
// The journal is damaged, and refused: no booking after the damage is lost unseen.
TEST_F(RunJournalTest, DamageBeforeAWholeEntryIsNoTear) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  for (const char* id : {"0000001234", "0000001235", "0000001236"}) ASSERT_TRUE(j.add_booking(booking(body(id)), &why));
  ASSERT_TRUE(j.sync());
  const std::string content = read_file(file());
  ASSERT_LT(content.find("P001"), 60u);
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
  };
  const Case cases[] = {
      {"a zero at byte 60", [](std::string& c) { c[60] = '\0'; }},
      {"50 zeros in the second booking", [](std::string& c) { std::fill_n(c.begin() + 600, 50, '\0'); }},
      {"bytes gone from the middle", [](std::string& c) { c.erase(600, 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = content;
    c.change(damaged);
    write_file(file(), damaged);
    RunJournal r = journal();
    EXPECT_FALSE(r.load(&why));
    EXPECT_TRUE(r.damaged());
    EXPECT_NE(why.find("danificada"), std::string::npos) << why;
  }
  // A torn tail proper still is one.
  write_file(file(), content.substr(0, 600));
  RunJournal r = journal();
  ASSERT_TRUE(r.load(&why)) << why;
  EXPECT_FALSE(r.damaged());
  EXPECT_EQ(r.bookings().size(), 1u);
}

// The booked lines of runs gone by, in a journal written anew (each entry synced): zeros
// from byte 60 to the end of their sector there are shaped as a tear, but a booked line's
// entry after them proves them damage (no run's bookings open before them).
TEST_F(RunJournalTest, ATearCannotComeBeforeALineBookedInARunGoneBy) {
  {
    RunJournal j = journal();
    ASSERT_TRUE(j.load(&why));
    ASSERT_TRUE(j.begin(&why));
    for (int k = 0; k < 20; ++k) {
      ASSERT_TRUE(j.add_booking(booking(body(fmt::format("{:010}", 1234 + k))), &why));
      j.last_booking().booked = true;
    }
    ASSERT_TRUE(j.finish(true, {}, &why));
  }
  write_file(file(), read_file(file()) + std::string(10, '\0'));  // a torn tail: written anew at the next start
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  const std::string content = read_file(file());
  ASSERT_EQ(content.find("P0"), std::string::npos);
  ASSERT_GT(content.size(), 600u);
  std::string holed = content;
  std::fill(holed.begin() + 60, holed.begin() + 512, '\0');
  write_file(file(), holed);
  RunJournal r = journal();
  EXPECT_FALSE(r.load(&why));
  EXPECT_TRUE(r.damaged());
  EXPECT_NE(why.find(cp1252("linha lançada")), std::string::npos) << why;
  // The same zeros as the tail of the file: torn.
  write_file(file(), holed.substr(0, 512));
  ASSERT_TRUE(r.load(&why)) << why;
  EXPECT_GT(r.torn_bytes(), 0u);
}

// A journal past its bound (17 MiB, and a sparse tail of 12 GiB) is not read, never read
// whole: it is damaged, with its reason.
TEST_F(RunJournalTest, AJournalPastItsBoundIsDamaged) {
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  ASSERT_TRUE(j.add_booking(booking(body("0000001234")), &why));
  ASSERT_TRUE(j.sync());
  for (const std::uintmax_t size : {std::uintmax_t{17} << 20, std::uintmax_t{12} << 30}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(file(), size);
    RunJournal r = journal();
    ASSERT_FALSE(r.load(&why));
    EXPECT_TRUE(r.damaged());
    EXPECT_NE(why.find("maior que"), std::string::npos) << why;
    EXPECT_TRUE(r.bookings().empty());
  }
}

// The journals of the build before: entries without checks, a move as the stock
// before and after it, no run; a cut tail is dropped.
TEST_F(RunJournalTest, TheJournalsOfTheBuildBeforeAreRead) {
  const std::string history(330, 'h');
  const std::string old_pending = "P" + body("0000001234") + kKey + "000123" "0000100000@" "0000097500@" + history;
  write_file(file(), "QIR TRANSFER JOURNAL 4\n" "B" + body("0000000007") + "I" + i1 + "I" + i2 + "D" + i1 + "H" + h1 +
                         "000000100" + old_pending + "P00000");
  RunJournal j = journal();
  ASSERT_TRUE(j.load(&why)) << why;
  EXPECT_NE(j.booked("0000000007"), nullptr);
  EXPECT_EQ(j.issue_owed(), std::vector<std::string>{i2});
  EXPECT_EQ(j.headers().size(), 1u);
  ASSERT_EQ(j.bookings().size(), 1u);
  EXPECT_EQ(j.bookings()[0].seq, 0);
  EXPECT_TRUE(j.run().empty());
  EXPECT_EQ(j.bookings()[0].quantity, *Decimal::parse("-2.5"));
  EXPECT_EQ(j.bookings()[0].history, history);
  EXPECT_EQ(j.torn_bytes(), 6u);

  const std::string intent = "I" "10312345678001" "000123" "0000000000@" "0000010000@" + history;
  write_file(dir_ / "ENTRADA.JNL", "QIR ENTRY JOURNAL 1\n" + intent + "C" + intent);
  RunJournal e(kEntriesJournal, dir_ / "ENTRADA.JNL");
  ASSERT_TRUE(e.load(&why)) << why;
  ASSERT_EQ(e.bookings().size(), 1u);  // the one after the last settled mark
  EXPECT_EQ(e.bookings()[0].item_key, padded("10312345678001", kBkItemKey.len));
  EXPECT_EQ(e.bookings()[0].quantity, Decimal::of(10));
  // The next run writes the journal anew, in its own form.
  ASSERT_TRUE(e.begin(&why));
  EXPECT_TRUE(read_file(dir_ / "ENTRADA.JNL").starts_with("QIR RUN JOURNAL 1 ENTRADA\n"));
}

TEST_F(RunJournalTest, AFileThatIsNoJournalOrAnotherJobsIsRefused) {
  for (const char* content : {"hello\n", "QIR RUN JOURNAL 1 ENTRADA\n", "QIR ENTRY JOURNAL 1\n", "QIR TRANSFER JOURNAL 3\nXabc"}) {
    write_file(file(), content);
    RunJournal j = journal();
    EXPECT_FALSE(j.load(&why)) << content;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace qir::transfers
