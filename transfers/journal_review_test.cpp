// The review of a run journal and its settle by hand: the run's own reader and verdict,
// one numbering of the entries; the review reads the journal once, writes nothing,
// takes a relative path; a file that is no journal is refused before the run lock is
// taken, so nothing is left beside it; the settle by hand takes a word for each line
// that no file tells and refuses one that a file contradicts.
#include "transfers/journal_review.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "common/places.h"
#include "common/testing.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

namespace fs = std::filesystem;
using layouts::testing::make_store_file;
using qir::testing::read_file;
using qir::testing::write_file;

Booking booking(std::string_view id, std::string_view item) {
  Booking b;
  b.return_body = return_body(id, "000000101", "1", item);
  b.item_key = std::string("201000000101" "1  " "00C000456") + std::string(item);
  b.item_key.resize(kBkItemKey.len, ' ');
  b.product = "000123";
  b.quantity = *Decimal::parse("-1.0000");
  b.history = layouts::histmov::layout().initial;
  layouts::histmov::kHisProduto.put(b.history, "000123");
  return b;
}

class JournalReviewTest : public qir::testing::ProgramTest {
 protected:
  JournalReviewTest() {
    make_store_file(paths, layouts::produto::layout(), {testing::product("000123")});
    for (const layouts::Layout* l : {&layouts::histmov::layout(), &layouts::notaite::layout(),
                                     &layouts::notafis::layout(), &layouts::movitem::layout()})
      make_store_file(paths, *l);
    make_store_file(paths, layouts::paramet::layout(), {testing::parameter()});
    fs::create_directories(file().parent_path());
  }
  fs::path file() const { return host(places::kTransferJournal); }
  // A run that ended with line 0000001234 booked, then a cut run that booked lines
  // 0000001235 to 0000001239 (items 002 to 006) and wrote nothing else. Returns the journal's bytes.
  std::string cut_journal() {
    RunJournal j(kTransfersJournal, file());
    EXPECT_TRUE(j.load(&why)) << why;
    EXPECT_TRUE(j.begin(&why)) << why;
    EXPECT_TRUE(j.add_booking(booking("0000001234", "001"), &why));
    j.last_booking().booked = true;
    EXPECT_TRUE(j.finish(true, {}, &why)) << why;
    EXPECT_TRUE(j.begin(&why)) << why;
    for (int k = 2; k <= 6; ++k)
      EXPECT_TRUE(j.add_booking(booking(fmt::format("{:010}", 1233 + k), fmt::format("{:03}", k)), &why));
    EXPECT_TRUE(j.sync(&why)) << why;
    return read_file(file());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(file().parent_path())) out.push_back(f.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string why;
};

bool has(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A bad check, a zero byte, zeros to the end of a sector in the middle: the run's reader
// and the review name the same entry with the same number and byte; the review reads
// the damaged booking's fields as they stand, changes nothing and writes no file.
TEST_F(JournalReviewTest, TheReviewNamesEachBadEntryAsTheRunReadsItAndWritesNothing) {
  const std::string content = cut_journal();
  const std::size_t second = content.find("P003");  // the cut run's second booking
  ASSERT_NE(second, std::string::npos);
  const std::size_t feed = content.find('\n', second);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    bool torn;
  } cases[] = {
      {"a bad check", [&](std::string& c) { c[feed - 1] = c[feed - 1] == '0' ? '1' : '0'; }, false},
      {"a zero byte in its quantity", [&](std::string& c) { c[second + 70] = '\0'; }, false},
      {"zeros to the end of its sector, whole entries after",
       [&](std::string& c) {
         const std::size_t from = second + 100, to = (from / 512 + 1) * 512;
         ASSERT_LT(to, c.size());
         std::fill(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to), '\0');
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = content;
    c.damage(damaged);
    write_file(file(), damaged);
    const std::vector<std::string> before = names();
    RunJournal run(kTransfersJournal, file());
    EXPECT_EQ(run.load(&why), c.torn);
    ASSERT_FALSE(run.bad_entries().empty());
    const RunJournal::BadEntry& bad = run.bad_entries()[0];
    EXPECT_EQ(bad.byte, second);
    EXPECT_EQ(bad.torn, c.torn);
    if (!c.torn) {
      EXPECT_NE(why.find(fmt::format("entrada {} (byte {} do arquivo)", bad.number, bad.byte)), std::string::npos)
          << why;
    }

    JournalReview review(kTransfersJournal, file());
    ASSERT_TRUE(review.read(paths, &why)) << why;
    const std::vector<std::string> lines = review.lines();
    ASSERT_TRUE(has(lines, fmt::format("entry {} at byte {}: {}", bad.number, bad.byte,
                                       c.torn ? "bad, in the torn tail" : "damaged")))
        << fmt::format("{}", fmt::join(lines, "\n"));
    if (!c.torn) {
      EXPECT_TRUE(has(lines, "read as booking 003 (nothing in it checked): line 0000001237, product 000123, quantity "
                             "-1.0000"))
          << fmt::format("{}", fmt::join(lines, "\n"));
    }
    EXPECT_EQ(read_file(file()), damaged);
    EXPECT_EQ(names(), before);  // nothing written beside it
  }
}

// A relative path is the journal in the current folder.
TEST_F(JournalReviewTest, TheReviewTakesARelativePath) {
  cut_journal();
  const fs::path was = fs::current_path();
  fs::current_path(file().parent_path());
  JournalReview review(kTransfersJournal, "TRANSFER.JNL");
  const bool read = review.read(paths, &why);
  fs::current_path(was);
  ASSERT_TRUE(read) << why;
  EXPECT_TRUE(has(review.lines(), "a cut run left 5 booking(s)")) << fmt::format("{}", fmt::join(review.lines(), "\n"));
}

// A file that is no journal of its job: the review and the settle by hand refuse it, and
// no run lock is left beside it.
TEST_F(JournalReviewTest, AFileThatIsNoJournalIsRefusedAndNothingIsLeftBesideIt) {
  write_file(file(), "not a journal at all\n");
  const std::vector<std::string> before = names();
  JournalReview review(kTransfersJournal, file());
  EXPECT_FALSE(review.read(paths, &why));
  std::vector<std::string> lines;
  std::string done;
  EXPECT_FALSE(settle_journal_by_hand(kTransfersJournal, file(), 0, paths, {}, &lines, &done, &why));
  EXPECT_NE(why.find("nothing done"), std::string::npos) << why;
  EXPECT_EQ(names(), before);
  EXPECT_EQ(read_file(file()), "not a journal at all\n");
}

// A journal of 1,000 bookings with one damaged: the review reads it once and writes no
// file at all (it used to copy each entry into a file of its own).
TEST_F(JournalReviewTest, ALargeDamagedJournalIsReviewedWithoutWritingAFile) {
  RunJournal j(kTransfersJournal, file());
  ASSERT_TRUE(j.load(&why));
  ASSERT_TRUE(j.begin(&why));
  for (int k = 0; k < 999; ++k) ASSERT_TRUE(j.add_booking(booking(fmt::format("{:010}", 5000 + k), "001"), &why));
  ASSERT_TRUE(j.sync(&why));
  std::string content = read_file(file());
  content[content.size() / 2] = '\0';
  write_file(file(), content);
  const std::vector<std::string> before = names();
  const auto modified = fs::last_write_time(file().parent_path());
  JournalReview review(kTransfersJournal, file());
  ASSERT_TRUE(review.read(paths, &why)) << why;
  EXPECT_EQ(review.journal().bad_entries().size(), 1u);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(fs::last_write_time(file().parent_path()), modified);
}

// Outside input: whatever bytes the journal holds (a byte changed, zeros, a cut, bytes
// gone), the reader and the review answer with lines, never a signal; each entry that
// is not whole is named by its number and byte, and its bytes are the file's there.
TEST_F(JournalReviewTest, AnyDamageIsReadAndNamedByTheFilesOwnBytes) {
  const std::string content = cut_journal();
  unsigned seed = 7;
  const auto next = [&](std::size_t below) { return (seed = seed * 1103515245u + 12345u) / 65536u % below; };
  for (int round = 0; round < 300; ++round) {
    std::string damaged = content;
    for (int changes = 1 + static_cast<int>(next(3)); changes-- > 0;) {
      const std::size_t at = next(damaged.size());
      switch (next(4)) {
        case 0: damaged[at] = static_cast<char>(next(256)); break;
        case 1: std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                          damaged.begin() + static_cast<std::ptrdiff_t>(std::min(damaged.size(), at + next(600))), '\0');
          break;
        case 2: damaged.resize(at); break;
        case 3: damaged.erase(at, next(50)); break;
      }
      if (damaged.empty()) damaged = "Q";
    }
    write_file(file(), damaged);
    JournalReview review(kTransfersJournal, file());
    std::string refused;
    if (!review.read(paths, &refused)) continue;  // no journal left to read: said
    EXPECT_FALSE(review.lines().empty());
    std::size_t number = 0;
    for (const RunJournal::BadEntry& bad : review.journal().bad_entries()) {
      EXPECT_GT(bad.number, number) << round;
      number = bad.number;
      EXPECT_EQ(damaged.substr(bad.byte, bad.bytes.size()), bad.bytes) << round;
    }
  }
}

}  // namespace
}  // namespace qir::transfers
