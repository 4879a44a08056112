#include "common/marks_journal.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/places.h"
#include "platform/records/test_support.h"
#include "platform/testing.h"

namespace qir {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScratchFolder;

// A unit of one file, each key in it.
MarksIntent intent(std::string draft, std::string name, std::vector<std::string> keys) {
  MarksIntent i;
  i.files = {{std::move(draft), std::move(name), 1234, 0xCAFEF00D}};
  i.store = "HISTMOV";
  i.position = 234;
  i.mark = 'S';
  for (std::string& key : keys) i.keys.push_back({key, 0, 0, crc32(key) ^ 0x5A5A5A5Au});
  return i;
}

void expect_same(const MarksIntent& a, const MarksIntent& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t k = 0; k < a.files.size(); ++k) {
    EXPECT_EQ(a.files[k].draft, b.files[k].draft);
    EXPECT_EQ(a.files[k].name, b.files[k].name);
    EXPECT_EQ(a.files[k].size, b.files[k].size);
    EXPECT_EQ(a.files[k].check, b.files[k].check);
  }
  EXPECT_EQ(a.store, b.store);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.mark, b.mark);
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    EXPECT_EQ(a.keys[k].key, b.keys[k].key);
    EXPECT_EQ(a.keys[k].first, b.keys[k].first);
    EXPECT_EQ(a.keys[k].last, b.keys[k].last);
    EXPECT_EQ(a.keys[k].image, b.keys[k].image);
  }
}

// Keys are store data: any byte, line ends and blanks too, comes back as written.
TEST(MarksJournal, EntriesComeBackAsWrittenWhateverBytesTheKeysHold) {
  const MarksIntent first = intent("2024030108100000.tmp", "2024030108100000.txt",
                                   {"000123202402290000000", std::string("a b\nc\0d\xff", 8), ""});
  const MarksIntent second = intent("2024030108100001.tmp", "2024030108100001.txt", {"000124202402290000000"});
  const auto read = read_marks_journal(intent_entry(first) + publish_entry(first.files[0].name) + intent_entry(second));
  ASSERT_EQ(read.intents.size(), 2u);
  expect_same(read.intents[0], first);
  expect_same(read.intents[1], second);
  EXPECT_TRUE(read.intents[0].files[0].published);
  EXPECT_FALSE(read.intents[1].files[0].published);
  EXPECT_EQ(read.damaged, 0);
  EXPECT_EQ(read.torn_bytes, 0u);
}

// A unit of three files: each file's names, size and check, and each key with the
// first and last file of its lines, come back as written; a publish stands for the
// file of its name alone.
TEST(MarksJournal, AUnitOfFilesComesBackWithTheFilesOfEachKey) {
  MarksIntent unit = intent("2024030108100000.hld", "2024030108100000.txt", {});
  unit.files.push_back({"2024030108100001.hld", "2024030108100001.txt", 23500, 0x01020304});
  unit.files.push_back({"2024030108100002.hld", "2024030108100003.txt", 99, 0xFFFFFFFF});
  unit.keys = {{"00000101", 0, 0, 0}, {"00000102", 0, 2, 0xFFFFFFFF}, {std::string("\0 \n", 3), 1, 1, 7},
               {"00000104", 2, 2, 0x80000000}};
  const auto read =
      read_marks_journal(intent_entry(unit) + publish_entry("2024030108100000.txt") + publish_entry("2024030108100003.txt"));
  ASSERT_EQ(read.intents.size(), 1u);
  expect_same(read.intents[0], unit);
  EXPECT_TRUE(read.intents[0].files[0].published);
  EXPECT_FALSE(read.intents[0].files[1].published);
  EXPECT_TRUE(read.intents[0].files[2].published);
  EXPECT_EQ(read.damaged, 0);

  // A key's files must lie in the unit, the first not after the last: else no entry.
  for (const MarksKey& bad : {MarksKey{"1", 0, 3, 0}, MarksKey{"1", 2, 1, 0}}) {
    MarksIntent wrong = unit;
    wrong.keys.push_back(bad);
    const auto refused = read_marks_journal(intent_entry(wrong) + intent_entry(intent("a.hld", "a.txt", {"2"})));
    EXPECT_EQ(refused.damaged, 1);
    ASSERT_EQ(refused.intents.size(), 1u);
    EXPECT_EQ(refused.intents[0].files[0].name, "a.txt");
  }
}

// The journal that the build before left (one file an intent, "P") is read as units of
// that one file, every key in it.
TEST(MarksJournal, AnIntentOfTheBuildBeforeIsAUnitOfOneFile) {
  // "P" draft name size check store position mark count key..., as that build wrote it.
  const std::string body = "P 323032343033303130383130303030302E746D70 323032343033303130383130303030302E747874 57 "
                           "0BADCAFE AUTOCOM 1060 2A 2 3030303030313031 3030303030313032";
  const std::string entry = body + fmt::format(" {:08X}\n", crc32(body));
  const auto read = read_marks_journal(entry + publish_entry("2024030108100000.txt"));
  ASSERT_EQ(read.intents.size(), 1u);
  const MarksIntent& i = read.intents[0];
  ASSERT_EQ(i.files.size(), 1u);
  EXPECT_EQ(i.files[0].draft, "2024030108100000.tmp");
  EXPECT_EQ(i.files[0].name, "2024030108100000.txt");
  EXPECT_EQ(i.files[0].size, 57u);
  EXPECT_EQ(i.files[0].check, 0x0BADCAFEu);
  EXPECT_TRUE(i.files[0].published);
  EXPECT_EQ(i.store, "AUTOCOM");
  EXPECT_EQ(i.position, 1060u);
  EXPECT_EQ(i.mark, '*');
  ASSERT_EQ(i.keys.size(), 2u);
  EXPECT_EQ(i.keys[1].key, "00000102");
  EXPECT_EQ(i.keys[1].first, 0u);
  EXPECT_EQ(i.keys[1].last, 0u);
}

// The journal of the build before the image checks ("U": each key with its first and
// last file, no check of its image) is read as units whose records have no image to
// compare; such an intent written again (a name found taken) keeps its form.
TEST(MarksJournal, AUnitOfTheBuildBeforeTheImageChecksIsRead) {
  // "U" files (held name size check)... store position mark count (first last key)..., as that build wrote it.
  const std::string body = "U 2 323032343033303130383130303030302E686C64 323032343033303130383130303030302E747874 "
                           "500 0BADCAFE 323032343033303130383130303030312E686C64 "
                           "323032343033303130383130303030312E747874 57 01020304 AUTOCOM 1060 2A 2 "
                           "0 0 3030303030313031 0 1 3030303030313032";
  const std::string entry = body + fmt::format(" {:08X}\n", crc32(body));
  const auto read = read_marks_journal(entry + publish_entry("2024030108100001.txt"));
  EXPECT_EQ(read.damaged, 0);
  ASSERT_EQ(read.intents.size(), 1u);
  const MarksIntent& i = read.intents[0];
  ASSERT_EQ(i.files.size(), 2u);
  EXPECT_EQ(i.files[1].name, "2024030108100001.txt");
  EXPECT_TRUE(i.files[1].published);
  EXPECT_EQ(i.store, "AUTOCOM");
  ASSERT_EQ(i.keys.size(), 2u);
  EXPECT_EQ(i.keys[1].key, "00000102");
  EXPECT_EQ(i.keys[1].last, 1u);
  EXPECT_FALSE(i.keys[0].image || i.keys[1].image);
  EXPECT_EQ(intent_entry(i), entry);
}

// A name that was taken when the file was published: the intent made for the next name
// replaces the first one's.
TEST(MarksJournal, ALaterIntentOfTheSameDraftReplacesTheEarlier) {
  const MarksIntent taken = intent("x.tmp", "2024030108100000.txt", {"1"});
  const MarksIntent next = intent("x.tmp", "2024030108100001.txt", {"1"});
  const auto read = read_marks_journal(intent_entry(taken) + intent_entry(next) + publish_entry(next.files[0].name));
  ASSERT_EQ(read.intents.size(), 1u);
  EXPECT_EQ(read.intents[0].files[0].name, next.files[0].name);
  EXPECT_TRUE(read.intents[0].files[0].published);
}

// The journal as a cut leaves it: cut at every length, and its tail zeroed from every
// length. The whole entries before the cut are all read, the cut one is a torn tail,
// never a damaged entry, and nothing else is read.
TEST(MarksJournal, AJournalCutOrZeroedAtAnyLengthKeepsItsWholeEntries) {
  const MarksIntent first = intent("a.tmp", "a.txt", {"000123202402290000000", "000123202402290000001"});
  const MarksIntent second = intent("b.tmp", "b.txt", {"000124202402290000000"});
  const std::string entries[] = {intent_entry(first), publish_entry(first.files[0].name), intent_entry(second)};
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
      EXPECT_EQ(read.torn_bytes, bytes.size() - std::min(bytes.size(), end));
      EXPECT_EQ(read.intents.size(), whole_entries >= 3 ? 2u : whole_entries >= 1 ? 1u : 0u);
      if (!read.intents.empty()) {
        EXPECT_EQ(read.intents[0].files[0].published, whole_entries >= 2);
      }
    }
  }
}

// The holder of the journal appends after what a cut left of its last entry (cut short,
// or zeroed to its sector's end or to the file's end): the torn bytes are cut away
// first, so the entries appended are read back, and the journal holds no torn tail.
TEST(MarksJournal, AnEntryAppendedAfterATornTailIsReadBack) {
  const MarksIntent first = intent("a.hld", "a.txt", {"000123202402290000000"});
  const MarksIntent second = intent("b.hld", "b.txt", {"000124202402290000000"});
  const std::string whole = intent_entry(first), publish = publish_entry(first.files[0].name);
  const struct {
    const char* name;
    std::string tail;
  } tails[] = {
      {"the publish zeroed", std::string(publish.size(), '\0')},
      {"the publish cut short", publish.substr(0, publish.size() / 2)},
      {"the publish zeroed from its middle", publish.substr(0, 9) + std::string(publish.size() - 9, '\0')},
      {"zeros to the sector's end", std::string(512 - whole.size() % 512, '\0')},
  };
  for (const auto& t : tails) {
    SCOPED_TRACE(t.name);
    ScratchFolder scratch;
    const platform::Paths paths(scratch.path());
    const fs::path file = *paths.host(places::kMarksJournal);
    fs::create_directories(file.parent_path());
    platform::testing::write_file(file, whole + t.tail);
    MarksJournal journal(paths);
    std::string why;
    ASSERT_EQ(journal.open(&why), platform::JournalFile::Opened::kDone) << why;
    MarksJournalContent content;
    ASSERT_TRUE(journal.read(&content, &why)) << why;
    EXPECT_EQ(content.torn_bytes, t.tail.size());
    ASSERT_TRUE(journal.intend(second, &why)) << why;
    ASSERT_TRUE(journal.published(second.files[0].name, &why)) << why;
    journal.close();
    EXPECT_EQ(platform::testing::read_file(file), whole + intent_entry(second) + publish_entry(second.files[0].name));
    const auto read = read_marks_journal(platform::testing::read_file(file));
    EXPECT_EQ(read.torn_bytes, 0u);
    EXPECT_EQ(read.damaged, 0);
    ASSERT_EQ(read.intents.size(), 2u);
    EXPECT_TRUE(read.intents[1].files[0].published);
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
    EXPECT_EQ(read.intents[0].files[0].name, "b.txt");
    EXPECT_EQ(read.damaged, 1) << i;
  }
}

class UploadRecordsThePublish : public ::testing::Test {
 protected:
  UploadRecordsThePublish() {
    fs::create_directories(*paths.host(places::kOutboxFolder));
    platform::testing::write_file(outbox / "2024030108100000.txt", bytes);
    published = intent("2024030108100000.hld", "2024030108100000.txt", {"00000101"});
    published.files[0].size = bytes.size();
    published.files[0].check = crc32(bytes);
    published.store = "AUTOCOM";
    published.position = 1060;
    published.mark = '*';
  }
  MarksJournalContent journal() {
    return read_marks_journal(platform::testing::read_file(*paths.host(places::kMarksJournal)));
  }
  std::string journal_bytes() { return platform::testing::read_file(*paths.host(places::kMarksJournal)); }

  ScratchFolder scratch;
  platform::Paths paths{scratch.path()};
  fs::path outbox = *paths.host(places::kOutboxFolder);
  std::string bytes = "L001=AUTOCOM|265|00000101|&";
  MarksIntent published;
  std::string why;
};

// Before the upload job sends a file that an intent names, the publish goes into the
// journal, once; a file of that name with other bytes is another's, and nothing is
// recorded for it; with no journal there is nothing to do.
TEST_F(UploadRecordsThePublish, OnlyForTheFileThatTheIntentNames) {
  const std::string name = published.files[0].name;
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_FALSE(fs::exists(*paths.host(places::kMarksJournal)));

  platform::testing::write_file(*paths.host(places::kMarksJournal), intent_entry(published));
  EXPECT_EQ(before_upload(paths, "2024030108100099.txt", &why), UploadClearance::kSend) << why;
  EXPECT_FALSE(journal().intents[0].files[0].published);
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_TRUE(journal().intents[0].files[0].published);
  const std::string once = journal_bytes();
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_EQ(journal_bytes(), once);

  platform::testing::write_file(*paths.host(places::kMarksJournal), intent_entry(published));
  platform::testing::write_file(outbox / name, "L001=AUTOCOM|265|00000999|&");
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_FALSE(journal().intents[0].files[0].published);
}

// The export was cut as it recorded the file's publish: the journal ends in the zeros
// that the cut left of that entry. The upload records the publish where the next export
// reads it, not behind the zeros, where the reader takes it for part of the torn tail
// (the export then withdrew the unit of the file already sent, and sent its movements
// again).
TEST_F(UploadRecordsThePublish, AfterTheTornTailThatTheCutLeft) {
  const std::string name = published.files[0].name;
  const std::string whole = intent_entry(published);
  platform::testing::write_file(*paths.host(places::kMarksJournal),
                                whole + std::string(publish_entry(name).size(), '\0'));
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_EQ(journal_bytes(), whole + publish_entry(name));
  EXPECT_TRUE(journal().intents[0].files[0].published);
  EXPECT_EQ(journal().torn_bytes, 0u);
}

// While another program's pass holds the journal (a process of its own), the upload
// leaves a file whose unit is not all published for its next run (its own publish not
// on file yet, or that of a later file of its unit), and writes nothing into the
// journal; a file whose whole unit is published goes. Once that pass is gone, the
// publish is recorded and the files go (the next pass completes their unit).
TEST_F(UploadRecordsThePublish, WhileAPassHoldsTheJournalItsFileWaits) {
  const std::string name = published.files[0].name;
  MarksIntent other = intent("2024030108100001.hld", "2024030108100001.txt", {"00000102"});
  MarksIntent unit = intent("2024030108100002.hld", "2024030108100002.txt", {"00000103"});
  unit.files.push_back({"2024030108100003.hld", "2024030108100003.txt", 1234, 0xCAFEF00D});
  unit.keys[0].last = 1;
  const std::string half = unit.files[0].name;
  platform::testing::write_file(outbox / half, bytes);
  const fs::path file = *paths.host(places::kMarksJournal);
  const std::string content = intent_entry(published) + intent_entry(other) + publish_entry(other.files[0].name) +
                              intent_entry(unit) + publish_entry(half);
  platform::testing::write_file(file, content);
  records::testing::Child pass([&](int in, int out) {
    platform::JournalFile held;
    std::string reason;
    if (held.open(file, paths.root(), 1, &reason) != platform::JournalFile::Opened::kDone) return 1;
    records::testing::Child::say(out, "held");
    records::testing::Child::hear(in);
    return 0;
  });
  ASSERT_EQ(pass.line(), "held");
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kLater) << why;
  EXPECT_EQ(before_upload(paths, half, &why), UploadClearance::kLater) << why;
  EXPECT_EQ(before_upload(paths, other.files[0].name, &why), UploadClearance::kSend) << why;
  EXPECT_EQ(journal_bytes(), content) << "the journal was written while a pass held it";
  pass.tell('x');
  EXPECT_EQ(pass.wait(), 0);
  EXPECT_EQ(before_upload(paths, name, &why), UploadClearance::kSend) << why;
  EXPECT_TRUE(journal().intents[0].files[0].published);
  EXPECT_EQ(before_upload(paths, half, &why), UploadClearance::kSend) << why;
  EXPECT_EQ(journal_bytes(), content + publish_entry(name)) << "a publish on file was recorded again";
}

}  // namespace
}  // namespace qir
