#include "common/lock_wait.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/records/test_support.h"
#include "platform/stop.h"
#include "platform/testing.h"

namespace qir {
namespace {

using records::testing::Child;
using records::testing::small_attributes;
using records::testing::small_record;

// A record held by another process is read once the holder lets it go; the job says
// that it waits before each pause, and gets the record as the holder left it.
TEST(LockWait, ARecordHeldElsewhereIsReadOnceReleased) {
  records::testing::TempDir dir;
  const auto file = dir / "F.VNL";
  {
    records::IndexedFile f(file, small_attributes());
    ASSERT_TRUE(f.open(records::OpenMode::kOutput).ok());
    ASSERT_TRUE(f.write(small_record("0001", "aaa", "001", "before")).ok());
    ASSERT_TRUE(f.close().ok());
  }
  Child holder([&](int in, int out) {
    records::IndexedFile f(file, small_attributes());
    std::string area = small_record("0001", "", "");
    if (!f.open(records::OpenMode::kUpdate).ok() || !f.read(area).ok()) return 1;
    Child::say(out, "held");
    Child::hear(in);  // until told
    area.replace(10, 6, "after ");
    if (!f.rewrite(area).ok()) return 2;
    return f.close().ok() ? 0 : 3;
  });
  ASSERT_EQ(holder.line(), "held");

  records::IndexedFile f(file, small_attributes());
  ASSERT_TRUE(f.open(records::OpenMode::kUpdate).ok());
  std::string area = small_record("0001", "", "");
  int tries = 0, waits = 0;
  const records::Status st = wait_out_lock(
      [&] {
        ++tries;
        return f.read(area);
      },
      [&] {
        if (waits++ == 0) holder.tell('g');
      });
  EXPECT_EQ(st, records::kOk);
  EXPECT_GE(tries, 2);
  EXPECT_EQ(waits, tries - 1);
  EXPECT_EQ(area.substr(10, 6), "after ");
  EXPECT_EQ(holder.wait(), 0);
  f.release();

  // Any status but "99" ends the wait at once.
  area = small_record("0002", "", "");
  tries = 0;
  EXPECT_EQ(wait_out_lock([&] {
              ++tries;
              return f.read(area);
            }),
            records::kNotFound);
  EXPECT_EQ(tries, 1);
  f.close();
}

// A wait with a limit hands back the "99" after its last try; the caller's pause runs
// between two tries, never after the last.
TEST(LockWait, AWaitWithALimitGivesUpAfterItsLastTry) {
  int tries = 0, pauses = 0;
  const records::Status st = wait_out_lock(
      [&] {
        ++tries;
        return records::kLocked;
      },
      {}, LockPause{[&] { ++pauses; }, 4});
  EXPECT_EQ(st, records::kLocked);
  EXPECT_EQ(tries, 4);
  EXPECT_EQ(pauses, 3);
}

extern "C" void on_stop(int) { platform::note_stop(); }

// A record that another program holds for ever: a stop of the program (its handler
// notes it) ends the wait, and the program, with exit code 0.
TEST(LockWait, AStopEndsAWaitForARecordHeldForEver) {
  const int ended = platform::testing::run_bounded(
      [] {
        struct sigaction act {};
        act.sa_handler = on_stop;
        sigemptyset(&act.sa_mask);
        sigaction(SIGTERM, &act, nullptr);
        int waits = 0;
        wait_out_lock([] { return records::kLocked; },
                      [&] {
                        if (waits++ == 1) ::raise(SIGTERM);
                      });
        return 1;  // the wait ended otherwise
      },
      60);
  EXPECT_EQ(ended, 0) << (ended == -1 ? "the wait went on after the stop" : "");
}

}  // namespace
}  // namespace qir
