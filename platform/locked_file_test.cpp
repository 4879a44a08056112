// Locks on files: the lock of one byte of a file, each byte its own lock, held by an
// object and let go with it, in one process as across processes.
#include "platform/locked_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

using namespace std::chrono_literals;
using Taken = ByteLock::Taken;

// A wait for a file that another holds ends once its give-up says so (a program that
// stops), asked between two tries; the file is then not held, and its content is the
// holder's.
TEST(LockedFile, AWaitEndsWhenItsGiveUpSaysSo) {
  testing::ScratchFolder dir;
  const std::filesystem::path file = dir.path() / "QIRTXT.bat";
  LockedFile holder, waiter;
  std::string why;
  ASSERT_EQ(holder.write(file, "held\n", 0, &why), LockedFile::Written::kDone) << why;
  int asked = 0;
  EXPECT_EQ(waiter.write(file, "waited\n", 600, &why, [&] { return ++asked == 3; }), LockedFile::Written::kBusy);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(waiter.held());
  EXPECT_EQ(testing::read_file(file), "held\n");
  holder.release();
  EXPECT_EQ(waiter.write(file, "waited\n", 0, &why, [] { return true; }), LockedFile::Written::kDone) << why;
}

TEST(ByteLock, EachByteIsOneLockHeldByOneObjectAtATime) {
  testing::ScratchFolder dir;
  const std::filesystem::path file = dir / "LOCKS";
  std::string why;
  ByteLock first, second, other_byte;
  ASSERT_EQ(first.take(file, 1, 0ms, &why), Taken::kDone) << why;
  EXPECT_EQ(second.take(file, 1, 20ms, &why), Taken::kBusy);  // another object of this process
  EXPECT_EQ(why, "em uso por outro programa");
  EXPECT_FALSE(second.held());
  EXPECT_EQ(other_byte.take(file, 2, 0ms, &why), Taken::kDone);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);  // the file holds no data
  // Another process waits, then gives up; once the holder lets go, it takes the byte.
  const pid_t child = ::fork();
  if (child == 0) {
    ByteLock in_child;
    std::string reason;
    _exit(in_child.take(file, 1, 50ms, &reason) == Taken::kBusy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.release();
  EXPECT_EQ(second.take(file, 1, 0ms, &why), Taken::kDone);
}

TEST(ByteLock, AFileThatCannotBeMadeIsSaid) {
  testing::ScratchFolder dir;
  ByteLock lock;
  std::string why;
  EXPECT_EQ(lock.take(dir / "no-folder" / "LOCKS", 0, 0ms, &why), Taken::kFailed);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace qir::platform
