// A file's notes: set with a rewrite in the same group, read back by this process at
// once and by another once committed, lost with the group when a process dies before
// its commit, invisible to record reads, and gone when the file is emptied or the
// record they were set with is erased.
#include <gtest/gtest.h>

#include <string>

#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IndexedFile f(path(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    ASSERT_EQ(f.write(small_record("0001", "AAA", "111", "before")), kOk);
    ASSERT_EQ(f.write(small_record("0002", "AAA", "222", "other")), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  std::filesystem::path path() const { return dir_ / "F.VNL"; }
  // The note `name` as a new open file reads it ("" when there is none).
  std::string note_now(std::string_view name) {
    IndexedFile f(path(), small_attributes());
    EXPECT_EQ(f.open(OpenMode::kInput), kOk);
    std::string value;
    const Status st = f.read_note(name, value);
    EXPECT_TRUE(st == kOk || st == kNotFound) << st.str();
    return st == kOk ? value : "";
  }
  TempDir dir_;
};

TEST_F(NotesTest, ANoteSetWithARewriteIsReadBackAndChangedAndRemoved) {
  IndexedFile f(path(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  std::string r = small_record("0001", "", "");
  std::string value = "untouched";
  EXPECT_EQ(f.read_note("stock/0001", value), kNotFound);
  EXPECT_EQ(value, "untouched");
  ASSERT_EQ(f.read(r), kOk);
  ASSERT_EQ(f.rewrite_noted(small_record("0001", "AAA", "111", "after"), "stock/0001", "run 1"), kOk);
  ASSERT_EQ(f.read_note("stock/0001", value), kOk);  // the pending group is read
  EXPECT_EQ(value, "run 1");
  ASSERT_EQ(records::flush_point(), kOk);
  EXPECT_EQ(note_now("stock/0001"), "run 1");
  ASSERT_EQ(f.read(r), kOk);
  ASSERT_EQ(f.rewrite_noted(small_record("0001", "AAA", "111", "again"), "stock/0001", "run 2"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(note_now("stock/0001"), "run 2");
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  ASSERT_EQ(f.read(r), kOk);
  ASSERT_EQ(f.rewrite_noted(r, "stock/0001", ""), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(note_now("stock/0001"), "");
  // The records alone: a walk and the file check see no note.
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  int records = 0;
  for (std::string area(20, ' '); f.read_next(area) == kOk;) ++records;
  EXPECT_EQ(records, 2);
  ASSERT_EQ(f.close(), kOk);
  const FileCheck check = check_file(path());
  EXPECT_TRUE(check.ok()) << check.fault;
  EXPECT_EQ(check.records, 2u);
}

// A process killed before its group commits leaves neither the rewrite nor the note;
// one killed after leaves both.
TEST_F(NotesTest, TheNoteAndTheRewriteReachTheFileTogether) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "killed after the commit" : "killed before the commit");
    testing::Child child([&](int, int out) {
      IndexedFile f(path(), small_attributes());
      if (!f.open(OpenMode::kUpdate).ok()) return 1;
      std::string r = small_record("0002", "", "");
      if (!f.read(r).ok()) return 2;
      if (!f.rewrite_noted(small_record("0002", "AAA", "222", commit ? "moved" : "lost"), "n", commit ? "yes" : "no").ok())
        return 3;
      if (commit && !records::commit_point().ok()) return 4;
      testing::Child::say(out, "ready");
      ::pause();
      return 0;
    });
    ASSERT_EQ(child.line(), "ready");
    child.kill();
    child.wait();
    IndexedFile f(path(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kInput), kOk);
    std::string r = small_record("0002", "", "");
    ASSERT_EQ(f.read(r), kOk);
    EXPECT_EQ(r.substr(10), commit ? "moved     " : "other     ");
    EXPECT_EQ(note_now("n"), commit ? "yes" : "");
  }
}

TEST_F(NotesTest, AnEmptiedFileHasNoNotes) {
  {
    IndexedFile f(path(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
    std::string r = small_record("0001", "", "");
    ASSERT_EQ(f.read(r), kOk);
    ASSERT_EQ(f.rewrite_noted(r, "a", "1"), kOk);
    ASSERT_EQ(f.read(r), kOk);
    ASSERT_EQ(f.rewrite_noted(r, "b", "2"), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  ASSERT_EQ(note_now("b"), "2");
  IndexedFile f(path(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(note_now("a"), "");
  EXPECT_EQ(note_now("b"), "");
}

// A note belongs to the record it was set with: the store system (vnl) erasing that
// record and writing it again leaves the new record without the old note; the notes of
// other records, and a note set again on the new record, stay.
TEST_F(NotesTest, ANoteGoesWithTheRecordItWasSetWith) {
  {
    IndexedFile f(path(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
    for (const char* key : {"0001", "0002"}) {
      std::string r = small_record(key, "", "");
      ASSERT_EQ(f.read(r), kOk);
      ASSERT_EQ(f.rewrite_noted(r, std::string("stock/") + key, "run 1"), kOk);
    }
    ASSERT_EQ(f.close(), kOk);
  }
  testing::Child erase({testing::vnl_path(), "erase", path().string(), "0001"});
  erase.close_input();
  ASSERT_EQ(erase.wait(), 0);
  testing::Child put({testing::vnl_path(), "put", path().string()});
  for (char c : small_record("0001", "AAA", "111", "new") + "\n") put.tell(c);
  put.close_input();
  ASSERT_EQ(put.wait(), 0);
  EXPECT_EQ(note_now("stock/0001"), "");
  EXPECT_EQ(note_now("stock/0002"), "run 1");

  IndexedFile f(path(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  std::string r = small_record("0001", "", "");
  ASSERT_EQ(f.read(r), kOk);
  ASSERT_EQ(f.rewrite_noted(r, "stock/0001", "run 2"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(note_now("stock/0001"), "run 2");
  const FileCheck check = check_file(path());
  EXPECT_TRUE(check.ok()) << check.fault;
}

}  // namespace
}  // namespace qir::records
