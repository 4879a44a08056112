// The entries of a journal: their frame, and a torn tail told from damage. A power cut
// leaves a file cut short or sectors zeroed to their end (a later one may be there);
// anything else in the middle of a journal is damage, whatever follows it.
#include "common/journal_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace qir {
namespace {

std::size_t width_of(char kind) {
  if (kind == 'A') return 200;
  if (kind == 'L') return EntryFraming::kToLineEnd;
  return EntryFraming::kNoKind;
}
const EntryFraming kFixed{width_of, false};
const EntryFraming kLines{width_of, true, true};  // each entry synced alone

TEST(JournalEntries, AnEntryIsItsBodyItsCheckAndALineFeed) {
  EXPECT_EQ(framed_entry(kFixed, "L123456789"), "L123456789" "4AF1A2D0\n");
  EXPECT_EQ(framed_entry(kLines, "L123456789"), "L123456789 4AF1A2D0\n");
  const std::string bytes = "HEAD\n" + framed_entry(kLines, "L1 2") + framed_entry(kLines, "L");
  const JournalEntries read = read_entries(kLines, bytes, 5);
  EXPECT_EQ(read.whole, (std::vector<std::string_view>{"L1 2", "L"}));
  EXPECT_TRUE(read.damaged.empty());
  EXPECT_EQ(read.torn_bytes, 0u);
}

// A journal of eight entries of 210 bytes after a head of 5: entry k (from 0) holds the
// bytes [5 + 210k, 215 + 210k), and the sectors of 512 bytes end at 512, 1024, 1536.
TEST(JournalEntries, ATornTailIsWhatAPowerCutLeavesAndAnythingElseIsDamage) {
  std::string journal = "HEAD\n";
  for (char c = 'a'; c < 'i'; ++c) journal += framed_entry(kFixed, "A" + std::string(200, c));
  ASSERT_EQ(journal.size(), 1685u);
  auto zeros = [](std::ptrdiff_t from, std::ptrdiff_t to) {
    return [=](std::string& j) { std::fill(j.begin() + from, j.begin() + to, '\0'); };
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::size_t whole, torn_bytes, torn_whole;
    std::vector<std::size_t> damaged;  // their numbers
  };
  const Case cases[] = {
      {"as written", [](std::string&) {}, 8, 0, 0, {}},
      {"cut short in the last entry", [](std::string& j) { j.resize(1600); }, 7, 125, 0, {}},
      {"cut at an entry's end", [](std::string& j) { j.resize(1475); }, 7, 0, 0, {}},
      {"zeroed from the fourth entry to the end", zeros(700, 1685), 3, 1050, 0, {}},
      {"a sector zeroed from the fourth entry on, later ones there", zeros(700, 1024), 3, 1050, 3, {}},
      {"a zero byte alone", zeros(700, 701), 7, 0, 0, {4}},
      {"zeros that end before their sector does", zeros(700, 800), 7, 0, 0, {4}},
      {"bytes gone from the middle", [](std::string& j) { j.erase(700, 60); }, 7, 0, 0, {4}},
      {"a changed byte", [](std::string& j) { j[700] = 'x'; }, 7, 0, 0, {4}},
      {"an unknown kind", [](std::string& j) { j[635] = 'x'; }, 7, 0, 0, {4}},
      {"a zeroed sector, then a changed byte", [&](std::string& j) {
         zeros(700, 1024)(j);
         j[1300] = 'x';
       }, 5, 0, 0,
       {4, 6}},
      {"a changed byte, then a zeroed tail", [&](std::string& j) {
         j[300] = 'x';
         zeros(1500, 1685)(j);
       }, 6, 210, 0,
       {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = journal;
    c.change(bytes);
    const JournalEntries read = read_entries(kFixed, bytes, 5);
    EXPECT_EQ(read.whole.size(), c.whole);
    EXPECT_EQ(read.torn_bytes, c.torn_bytes);
    EXPECT_EQ(read.torn_whole.size(), c.torn_whole);
    std::vector<std::size_t> damaged;
    for (const DamagedEntry& d : read.damaged) damaged.push_back(d.number);
    EXPECT_EQ(damaged, c.damaged);
  }
}

// A journal whose entries run to their line feed, each synced as it is appended: only its
// last entry can be torn, and a tear's shape before a whole entry is damage there.
TEST(JournalEntries, WhereEachEntryIsSyncedOnlyTheLastCanBeTorn) {
  const std::string a = framed_entry(kLines, "L" + std::string(300, 'a')), b = framed_entry(kLines, "L" + std::string(300, 'b')),
                    c = framed_entry(kLines, "L" + std::string(300, 'c'));
  const std::string journal = a + b + c;  // entries at 0, 311, 622; sectors end at 512
  std::string zeroed = journal;
  std::fill(zeroed.begin() + 400, zeroed.begin() + 512, '\0');  // the second line's end gone, the third there
  JournalEntries read = read_entries(kLines, zeroed, 0);
  EXPECT_EQ(read.whole.size(), 2u);
  ASSERT_EQ(read.damaged.size(), 1u);
  EXPECT_EQ(read.damaged[0].at, a.size());
  EXPECT_EQ(read.torn_bytes, 0u);
  // The same zeros at the end: the last entry torn.
  read = read_entries(kLines, zeroed.substr(0, 622), 0);
  EXPECT_EQ(read.whole.size(), 1u);
  EXPECT_TRUE(read.damaged.empty());
  EXPECT_EQ(read.torn_bytes, b.size());
  std::string changed = journal;
  changed[400] = '\0';  // a zero byte alone
  read = read_entries(kLines, changed, 0);
  EXPECT_EQ(read.whole.size(), 2u);
  ASSERT_EQ(read.damaged.size(), 1u);
  EXPECT_EQ(read.damaged[0].at, a.size());
  EXPECT_EQ(read_entries(kLines, journal.substr(0, 700), 0).torn_bytes, 78u);  // the last line cut short
}

}  // namespace
}  // namespace qir
