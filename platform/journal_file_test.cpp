// A journal's file: entries appended durable at once or with the next sync, and read
// back in bounded steps, a file past its bound (a sparse tail of gigabytes) said so
// without reading it.
#include "platform/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

TEST(JournalFile, WritesThenSyncsAndAppendsDurable) {
  ScratchFolder dir;
  write_file(dir / "J", "head;");
  JournalFile f;
  std::string why, content;
  ASSERT_TRUE(f.open_unheld(dir / "J", &why)) << why;
  ASSERT_TRUE(f.write("a;", &why));
  ASSERT_TRUE(f.write("b;", &why));
  ASSERT_TRUE(f.sync(&why));
  ASSERT_TRUE(f.sync(&why));  // nothing new
  ASSERT_TRUE(f.append("c;", &why));
  EXPECT_EQ(read_file(dir / "J"), "head;a;b;c;");
  ASSERT_EQ(f.read(&content, 64, &why), JournalFile::Read::kDone);
  EXPECT_EQ(content, "head;a;b;c;");
  f.close();
  EXPECT_FALSE(f.write("d", &why));
  EXPECT_FALSE(f.open_unheld(dir / "none" / "J", &why));
}

// A journal of any size is read only up to its bound: one of 12 GiB (a sparse tail, as
// a damaged disk or a stray write may leave one) is past it at once, and so is one a
// byte past the bound; a missing one holds nothing.
TEST(JournalFile, AJournalPastItsBoundIsNeverReadWhole) {
  ScratchFolder dir;
  const std::size_t bound = 1000;
  struct Case {
    const char* name;
    off_t size;
    JournalFile::Read read;
  };
  for (const Case& c : {Case{"at the bound", 1000, JournalFile::Read::kDone},
                        Case{"a byte past it", 1001, JournalFile::Read::kPastBound},
                        Case{"a sparse tail of 12 GiB", off_t{12} << 30, JournalFile::Read::kPastBound}}) {
    SCOPED_TRACE(c.name);
    write_file(dir / "J", "entry\n");
    const int fd = ::open((dir / "J").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.size), 0);
    ::close(fd);
    std::string content = "old", why;
    EXPECT_EQ(read_journal(dir / "J", bound, &content, &why), c.read);
    EXPECT_EQ(content.size(), c.read == JournalFile::Read::kDone ? static_cast<std::size_t>(c.size) : 0u);
    JournalFile held;
    ASSERT_EQ(held.open(dir / "J", dir.path(), 0, &why), JournalFile::Opened::kDone) << why;
    EXPECT_EQ(held.read(&content, bound, &why), c.read);
  }
  std::string content = "old", why;
  EXPECT_EQ(read_journal(dir / "none", bound, &content, &why), JournalFile::Read::kDone);
  EXPECT_TRUE(content.empty());
}

// A journal whose name is taken from its holder (removed, with its folder or alone, or
// replaced by another file: a temporary folder emptied by hand, a program that made the
// name anew) is put back under its name by the holder, with every entry it held, held
// still: an open() of the name finds it busy, and later entries go to the name.
TEST(JournalFile, AHolderPutsItsJournalBackUnderItsNameWithEveryEntry) {
  const struct Case {
    const char* what;
    void (*take_name)(const std::filesystem::path& journal);
  } cases[] = {
      {"the name removed", [](const std::filesystem::path& j) { std::filesystem::remove(j); }},
      {"its folder removed", [](const std::filesystem::path& j) { std::filesystem::remove_all(j.parent_path()); }},
      {"another file under the name", [](const std::filesystem::path& j) {
         std::filesystem::remove(j);
         write_file(j, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::filesystem::path journal = dir / "C" / "Temp" / "J.JNL";
    JournalFile held;
    std::string why;
    ASSERT_EQ(held.open(journal, dir.path(), 0, &why), JournalFile::Opened::kDone) << why;
    ASSERT_TRUE(held.append("a;", &why));
    bool remade = true;
    ASSERT_TRUE(held.keep_name(&remade, &why)) << why;
    EXPECT_FALSE(remade);  // its name is its own
    c.take_name(journal);
    ASSERT_TRUE(held.write("b;", &why));  // written to the file held, not yet synced
    ASSERT_TRUE(held.keep_name(&remade, &why)) << why;
    EXPECT_TRUE(remade);
    EXPECT_EQ(read_file(journal), "a;b;");
    JournalFile other;
    EXPECT_EQ(other.open(journal, dir.path(), 0, &why), JournalFile::Opened::kBusy);
    ASSERT_TRUE(held.append("c;", &why));
    EXPECT_EQ(read_file(journal), "a;b;c;");
    EXPECT_FALSE(std::filesystem::exists(journal.string() + ".new"));
    ASSERT_TRUE(held.keep_name(&remade, &why));
    EXPECT_FALSE(remade);
  }
}

// A journal opened without a hold (a run's journal, which its run lock keeps alone) is
// put back under its name too, its folder made again, and the file under its name is
// not held: an open() of the name is not refused. (Its name had been left unknown, so
// the journal stayed only in the file that the run held, and the run after it found
// none.)
TEST(JournalFile, AJournalOpenedWithoutAHoldIsPutBackUnderItsNameUnheld) {
  for (const bool whole_folder : {false, true}) {
    SCOPED_TRACE(whole_folder ? "its folder removed" : "the name removed");
    ScratchFolder dir;
    const std::filesystem::path journal = dir / "C" / "Temp" / "TRANSFER.JNL";
    std::filesystem::create_directories(journal.parent_path());
    JournalFile unheld;
    std::string why;
    ASSERT_TRUE(unheld.open_unheld(journal, &why)) << why;
    ASSERT_TRUE(unheld.append("a;", &why));
    std::filesystem::remove_all(whole_folder ? journal.parent_path() : journal);
    bool remade = false;
    ASSERT_TRUE(unheld.keep_name(&remade, &why)) << why;
    EXPECT_TRUE(remade);
    ASSERT_TRUE(unheld.append("b;", &why));
    EXPECT_EQ(read_file(journal), "a;b;");
    JournalFile other;
    EXPECT_EQ(other.open(journal, dir.path(), 0, &why), JournalFile::Opened::kDone) << why;
  }
}

}  // namespace
}  // namespace qir::platform
