// The hook that runs before each group of changes is committed: once per group, and a
// hook that fails keeps the group from being committed (so it runs before the changes
// reach the file).
#include <gtest/gtest.h>

#include <string>

#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

// Whether a file of its own finds the record `key` in `file`: what is committed (asked
// outside the hook: the hook runs inside the commit).
bool committed(const std::filesystem::path& file, const std::string& key) {
  IndexedFile other(file, small_attributes());
  if (!other.open(OpenMode::kInput).ok()) return false;
  std::string area = small_record(key, "", "");
  const bool found = other.read(area).ok();
  other.close();
  return found;
}

// `f` made an empty file and opened for update.
void open_empty(IndexedFile& f) {
  ASSERT_TRUE(f.open(OpenMode::kOutput).ok());
  ASSERT_TRUE(f.close().ok());
  ASSERT_TRUE(f.open(OpenMode::kUpdate).ok());
}

TEST(BeforeCommit, RunsBeforeTheChangesAreCommittedAndAFailureKeepsThemOut) {
  TempDir dir;
  const auto file = dir / "F.VNL";
  IndexedFile f(file, small_attributes());
  ASSERT_NO_FATAL_FAILURE(open_empty(f));

  int calls = 0;
  set_before_commit([&] {
    ++calls;
    return true;
  });
  ASSERT_TRUE(f.write(small_record("0001", "aaa", "001")).ok());
  ASSERT_TRUE(f.write(small_record("0004", "aaa", "004")).ok());
  EXPECT_TRUE(flush_point().ok());
  EXPECT_EQ(calls, 1);  // one group, one call
  EXPECT_TRUE(committed(file, "0001"));
  EXPECT_TRUE(flush_point().ok());  // nothing pending: no call
  EXPECT_EQ(calls, 1);

  set_before_commit([] { return false; });
  ASSERT_TRUE(f.write(small_record("0002", "aaa", "002")).ok());
  EXPECT_EQ(flush_point(), kIoError);
  EXPECT_FALSE(committed(file, "0002"));
  std::string area = small_record("0001", "", "");
  EXPECT_EQ(f.read(area), kIoError);  // until the file is closed
  f.close();
  set_before_commit({});

  ASSERT_TRUE(f.open(OpenMode::kUpdate).ok());
  area = small_record("0002", "", "");
  EXPECT_EQ(f.read(area), kNotFound);
  ASSERT_TRUE(f.write(small_record("0003", "aaa", "003")).ok());
  EXPECT_TRUE(flush_point().ok());
  EXPECT_TRUE(committed(file, "0003"));
  f.close();
}

// A commit point commits as a flush point does: the hook first, then the group, which
// another file then reads; a group that the hook keeps out is said as "30" once.
TEST(BeforeCommit, ACommitPointCommitsAfterTheHookAndSaysAFailedGroup) {
  TempDir dir;
  const auto file = dir / "CP.VNL";
  IndexedFile f(file, small_attributes());
  ASSERT_NO_FATAL_FAILURE(open_empty(f));
  bool hooked = false;
  set_before_commit([&] { return hooked = true; });
  ASSERT_TRUE(f.write(small_record("0001", "aaa", "001")).ok());
  EXPECT_TRUE(commit_point().ok());
  EXPECT_TRUE(hooked);
  EXPECT_TRUE(committed(file, "0001"));
  set_before_commit([] { return false; });
  ASSERT_TRUE(f.write(small_record("0002", "aaa", "002")).ok());
  EXPECT_EQ(commit_point(), kIoError);
  EXPECT_FALSE(committed(file, "0002"));
  EXPECT_TRUE(flush_point().ok());  // said once
  f.close();
  set_before_commit({});
}

}  // namespace
}  // namespace qir::records
