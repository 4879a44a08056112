// Record locks: the lock matrix between open files and processes, and strict
// two-phase locking (a changed record stays locked until its change is committed).
#include <gtest/gtest.h>

#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::Child;
using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

class RecordLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    for (const char* k : {"0001", "0002", "0003"}) ASSERT_EQ(f.write(small_record(k, "AAA", k + 1, "old")), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  std::filesystem::path file() const { return dir_ / "LOCKS.VNL"; }

  // What an open file in `mode` sees of record 0002 while another open file holds it:
  // "99" by key and by READ NEXT (which does not move on), area untouched.
  void expect_0002_locked(OpenMode mode) {
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(mode), kOk);
    std::string area = small_record("0002", "", "", "mine");
    EXPECT_EQ(f.read(area), kLocked);
    EXPECT_EQ(area, small_record("0002", "", "", "mine"));
    area = small_record("0001", "", "");
    ASSERT_EQ(f.start(area), kOk);
    ASSERT_EQ(f.read_next(area), kOk);
    const std::string first = area;
    EXPECT_EQ(f.read_next(area), kLocked);
    EXPECT_EQ(area, first);
    EXPECT_EQ(f.read_next(area), kLocked);  // still on the same record
    EXPECT_EQ(area, first);
    if (mode == OpenMode::kUpdate) {
      EXPECT_EQ(f.rewrite(small_record("0002", "AAA", "002", "theirs")), kLocked);
      EXPECT_EQ(f.erase(small_record("0002", "", "")), kLocked);
    }
  }

  // The same open file reads 0002 (then 0003) once the lock is gone.
  void expect_0002_free(OpenMode mode, const std::string& data = "old") {
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(mode), kOk);
    std::string area = small_record("0002", "", "");
    ASSERT_EQ(f.read(area), kOk);
    EXPECT_EQ(area, small_record("0002", "AAA", "002", data));
    area = small_record("0001", "", "");
    ASSERT_EQ(f.start(area), kOk);
    ASSERT_EQ(f.read_next(area), kOk);
    ASSERT_EQ(f.read_next(area), kOk);
    EXPECT_EQ(area.substr(0, 4), "0002");
  }

  TempDir dir_;
};

TEST_F(RecordLocksTest, AnotherProcessHoldingARecordGives99UntilItReleases) {
  {
    Child holder({testing::vnl_path(), "lock", file().string(), "0002", "--seconds", "2"});
    ASSERT_EQ(holder.line(), "locked");
    expect_0002_locked(OpenMode::kInput);
    expect_0002_locked(OpenMode::kUpdate);
    EXPECT_EQ(holder.wait(), 0);  // released after its time
  }
  expect_0002_free(OpenMode::kInput);
  expect_0002_free(OpenMode::kUpdate);
}

TEST_F(RecordLocksTest, ALockVanishesWhenItsProcessIsKilled) {
  Child holder({testing::vnl_path(), "lock", file().string(), "0002", "--seconds", "600"});
  ASSERT_EQ(holder.line(), "locked");
  expect_0002_locked(OpenMode::kUpdate);
  holder.kill();
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  expect_0002_free(OpenMode::kInput);
  expect_0002_free(OpenMode::kUpdate);
}

TEST_F(RecordLocksTest, LocksBelongToTheOpenFileNotTheProcess) {
  IndexedFile holder(file(), small_attributes());
  ASSERT_EQ(holder.open(OpenMode::kUpdate), kOk);
  std::string area = small_record("0002", "", "");
  ASSERT_EQ(holder.read(area), kOk);
  expect_0002_locked(OpenMode::kInput);
  expect_0002_locked(OpenMode::kUpdate);
  // Reading another record hands the first lock back (single-record locking).
  area = small_record("0003", "", "");
  ASSERT_EQ(holder.read(area), kOk);
  expect_0002_free(OpenMode::kUpdate);
  // Release hands it back too; a read in input mode takes no lock.
  ASSERT_EQ(holder.release(), kOk);
  IndexedFile reader(file(), small_attributes());
  ASSERT_EQ(reader.open(OpenMode::kInput), kOk);
  ASSERT_EQ(reader.read(area), kOk);
  IndexedFile other(file(), small_attributes());
  ASSERT_EQ(other.open(OpenMode::kUpdate), kOk);
  EXPECT_EQ(other.read(area), kOk);
}

TEST_F(RecordLocksTest, AChangedRecordStaysLockedUntilItsChangeIsCommitted) {
  Child writer([&](int in, int out) {
    IndexedFile f(file(), small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    std::string area = small_record("0002", "", "");
    if (!f.read(area).ok()) return 2;
    if (!f.rewrite(small_record("0002", "AAA", "002", "new")).ok()) return 3;
    if (!f.release().ok()) return 4;
    Child::say(out, "rewritten");
    Child::hear(in);
    flush_point();
    Child::say(out, "committed");
    Child::hear(in);
    return 0;
  });
  ASSERT_EQ(writer.line(), "rewritten");
  expect_0002_locked(OpenMode::kInput);
  expect_0002_locked(OpenMode::kUpdate);
  writer.tell('c');
  ASSERT_EQ(writer.line(), "committed");
  expect_0002_free(OpenMode::kInput, "new");
  expect_0002_free(OpenMode::kUpdate, "new");
  writer.tell('x');
  EXPECT_EQ(writer.wait(), 0);
}

// A lock that a read took belongs to that read until it is released, whatever group
// commits meanwhile: taken while the process's group is pending (where it costs no
// system call), it still holds after that group's commit, and goes at the release.
TEST_F(RecordLocksTest, AReadLockOutlivesTheGroupThatWasPendingWhenItWasTaken) {
  Child holder([&](int in, int out) {
    IndexedFile f(file(), small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    if (!f.rewrite(small_record("0003", "AAA", "003", "new")).ok()) return 2;  // a group is pending
    std::string area = small_record("0002", "", "");
    if (!f.read(area).ok()) return 3;
    Child::say(out, "held in the group");
    Child::hear(in);
    if (!flush_point().ok()) return 4;
    Child::say(out, "group committed");
    Child::hear(in);
    if (!f.release().ok()) return 5;
    Child::say(out, "released");
    Child::hear(in);
    return 0;
  });
  ASSERT_EQ(holder.line(), "held in the group");
  expect_0002_locked(OpenMode::kInput);
  expect_0002_locked(OpenMode::kUpdate);
  holder.tell('c');
  ASSERT_EQ(holder.line(), "group committed");
  expect_0002_locked(OpenMode::kInput);
  expect_0002_locked(OpenMode::kUpdate);
  holder.tell('r');
  ASSERT_EQ(holder.line(), "released");
  expect_0002_free(OpenMode::kInput);
  expect_0002_free(OpenMode::kUpdate);
  holder.tell('x');
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(RecordLocksTest, OwnPendingChangeIsCommittedBeforeAnotherOpenFileReadsIt) {
  IndexedFile writer(file(), small_attributes());
  ASSERT_EQ(writer.open(OpenMode::kUpdate), kOk);
  ASSERT_EQ(writer.rewrite(small_record("0002", "AAA", "002", "new")), kOk);
  expect_0002_free(OpenMode::kInput, "new");
  expect_0002_free(OpenMode::kUpdate, "new");
}

}  // namespace
}  // namespace qir::records
