#include "common/marks_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/crc32.h"
#include "common/places.h"
#include "platform/testing.h"

namespace qir {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScratchFolder;

MarksIntent intent(std::string draft, std::string name, std::vector<std::string> keys) {
  MarksIntent i;
  i.draft = std::move(draft);
  i.name = std::move(name);
  i.size = 1234;
  i.check = 0xCAFEF00D;
  i.store = "HISTMOV";
  i.position = 234;
  i.mark = 'S';
  i.keys = std::move(keys);
  return i;
}

void expect_same(const MarksIntent& a, const MarksIntent& b) {
  EXPECT_EQ(a.draft, b.draft);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.check, b.check);
  EXPECT_EQ(a.store, b.store);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.mark, b.mark);
  EXPECT_EQ(a.keys, b.keys);
}

// Keys are store data: any byte, line ends and blanks too, comes back as written.
TEST(MarksJournal, EntriesComeBackAsWrittenWhateverBytesTheKeysHold) {
  const MarksIntent first = intent("2024030108100000.tmp", "2024030108100000.txt",
                                   {"000123202402290000000", std::string("a b\nc\0d\xff", 8), ""});
  const MarksIntent second = intent("2024030108100001.tmp", "2024030108100001.txt", {"000124202402290000000"});
  const auto read = read_marks_journal(intent_entry(first) + publish_entry(first.name) + intent_entry(second));
  ASSERT_EQ(read.intents.size(), 2u);
  expect_same(read.intents[0], first);
  expect_same(read.intents[1], second);
  EXPECT_TRUE(read.intents[0].published);
  EXPECT_FALSE(read.intents[1].published);
  EXPECT_EQ(read.damaged, 0);
  EXPECT_FALSE(read.torn_tail);
}

// A name that was taken when the file was published: the intent made for the next name
// replaces the first one's.
TEST(MarksJournal, ALaterIntentOfTheSameDraftReplacesTheEarlier) {
  const MarksIntent taken = intent("x.tmp", "2024030108100000.txt", {"1"});
  const MarksIntent next = intent("x.tmp", "2024030108100001.txt", {"1"});
  const auto read = read_marks_journal(intent_entry(taken) + intent_entry(next) + publish_entry(next.name));
  ASSERT_EQ(read.intents.size(), 1u);
  EXPECT_EQ(read.intents[0].name, next.name);
  EXPECT_TRUE(read.intents[0].published);
}

// The journal as a cut leaves it: cut at every length, and its tail zeroed from every
// length. The whole entries before the cut are all read, the cut one is a torn tail,
// never a damaged entry, and nothing else is read.
TEST(MarksJournal, AJournalCutOrZeroedAtAnyLengthKeepsItsWholeEntries) {
  const MarksIntent first = intent("a.tmp", "a.txt", {"000123202402290000000", "000123202402290000001"});
  const MarksIntent second = intent("b.tmp", "b.txt", {"000124202402290000000"});
  const std::string entries[] = {intent_entry(first), publish_entry(first.name), intent_entry(second)};
  const std::string whole = entries[0] + entries[1] + entries[2];
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    for (const bool zeroed : {false, true}) {
      SCOPED_TRACE(testing::Message() << (zeroed ? "zeroed from " : "cut at ") << length);
      std::string bytes = whole.substr(0, length);
      if (zeroed) bytes.resize(whole.size(), '\0');
      std::size_t whole_entries = 0, end = 0;
      for (const std::string& e : entries) {
        if (end + e.size() > length) break;
        end += e.size();
        ++whole_entries;
      }
      const auto read = read_marks_journal(bytes);
      EXPECT_EQ(read.damaged, 0);
      EXPECT_EQ(read.torn_tail, bytes.size() > end);
      EXPECT_EQ(read.intents.size(), whole_entries >= 3 ? 2u : whole_entries >= 1 ? 1u : 0u);
      if (!read.intents.empty()) {
        EXPECT_EQ(read.intents[0].published, whole_entries >= 2);
      }
    }
  }
}

// A changed byte in an entry that whole entries follow: that entry is damaged and never
// acted on; the others are read.
TEST(MarksJournal, ADamagedEntryIsNeverReadAndTheOthersAre) {
  const std::string first = intent_entry(intent("a.tmp", "a.txt", {"1"}));
  const std::string second = intent_entry(intent("b.tmp", "b.txt", {"2"}));
  for (std::size_t i = 0; i + 1 < first.size(); ++i) {
    std::string changed = first;
    changed[i] = static_cast<char>(changed[i] ^ 0x04);
    const auto read = read_marks_journal(changed + second);
    ASSERT_EQ(read.intents.size(), 1u) << i;
    EXPECT_EQ(read.intents[0].name, "b.txt");
    EXPECT_EQ(read.damaged, 1) << i;
  }
}

class UploadRecordsThePublish : public ::testing::Test {
 protected:
  UploadRecordsThePublish() {
    fs::create_directories(*paths.host(places::kOutboxFolder));
    platform::testing::write_file(outbox / "2024030108100000.txt", bytes);
    published.draft = "2024030108100000.tmp";
    published.name = "2024030108100000.txt";
    published.size = bytes.size();
    published.check = crc32(bytes);
    published.store = "AUTOCOM";
    published.position = 1060;
    published.mark = '*';
    published.keys = {"00000101"};
  }
  MarksJournalContent journal() {
    return read_marks_journal(platform::testing::read_file(*paths.host(places::kMarksJournal)));
  }

  ScratchFolder scratch;
  platform::Paths paths{scratch.path()};
  fs::path outbox = *paths.host(places::kOutboxFolder);
  std::string bytes = "L001=AUTOCOM|265|00000101|&";
  MarksIntent published;
};

// Before the upload job sends a file that an intent names, the publish goes into the
// journal, once; a file of that name with other bytes is another's, and nothing is
// recorded for it; with no journal there is nothing to do.
TEST_F(UploadRecordsThePublish, OnlyForTheFileThatTheIntentNames) {
  std::string why;
  EXPECT_TRUE(record_publish_before_upload(paths, published.name, &why)) << why;
  EXPECT_FALSE(fs::exists(*paths.host(places::kMarksJournal)));

  platform::testing::write_file(*paths.host(places::kMarksJournal), intent_entry(published));
  EXPECT_TRUE(record_publish_before_upload(paths, "2024030108100099.txt", &why)) << why;
  EXPECT_FALSE(journal().intents[0].published);
  EXPECT_TRUE(record_publish_before_upload(paths, published.name, &why)) << why;
  EXPECT_TRUE(journal().intents[0].published);
  const std::string once = platform::testing::read_file(*paths.host(places::kMarksJournal));
  EXPECT_TRUE(record_publish_before_upload(paths, published.name, &why)) << why;
  EXPECT_EQ(platform::testing::read_file(*paths.host(places::kMarksJournal)), once);

  platform::testing::write_file(*paths.host(places::kMarksJournal), intent_entry(published));
  platform::testing::write_file(outbox / published.name, "L001=AUTOCOM|265|00000999|&");
  EXPECT_TRUE(record_publish_before_upload(paths, published.name, &why)) << why;
  EXPECT_FALSE(journal().intents[0].published);
}

}  // namespace
}  // namespace qir
