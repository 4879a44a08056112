// Drafts: written under a temporary name, held while written, shown whole under a final
// name that was free; and only a draft that nobody holds any more is removed as
// abandoned.
#include "platform/draft_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/testing.h"

namespace qir::platform {
namespace {

using testing::file_names;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;
using Result = DraftFile::Result;

TEST(DraftFile, IsShownWholeUnderAFreeNameOnly) {
  ScratchFolder dir;
  std::string why;
  write_file(dir / "taken.tmp", "another writer's");
  write_file(dir / "taken.txt", "published before");
  DraftFile draft;
  EXPECT_EQ(draft.create(dir / "taken.tmp", 0666, &why), Result::kTaken);
  EXPECT_FALSE(draft.is_open());
  ASSERT_EQ(draft.create(dir / "mine.tmp", 0666, &why), Result::kDone) << why;
  std::string big(100'000, 'x');  // more than the buffer
  ASSERT_TRUE(draft.write("head|", &why)) << why;
  ASSERT_TRUE(draft.write(big, &why)) << why;
  ASSERT_TRUE(draft.write("|tail", &why)) << why;
  EXPECT_EQ(draft.publish(dir / "taken.txt", &why), Result::kTaken);  // synced first, then refused
  EXPECT_TRUE(draft.is_open());
  EXPECT_EQ(read_file(dir / "taken.txt"), "published before");
  EXPECT_EQ(read_file(dir / "mine.tmp"), "head|" + big + "|tail");
  ASSERT_EQ(draft.publish(dir / "mine.txt", &why), Result::kDone) << why;
  EXPECT_FALSE(draft.is_open());
  EXPECT_EQ(read_file(dir / "mine.txt"), "head|" + big + "|tail");
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"mine.txt", "taken.tmp", "taken.txt"}));
}

TEST(DraftFile, ADraftNeverPublishedIsRemoved) {
  ScratchFolder dir;
  std::string why;
  {
    DraftFile draft;
    ASSERT_EQ(draft.create(dir / "a.tmp", 0666, &why), Result::kDone);
    ASSERT_TRUE(draft.write("half", &why));
    ASSERT_EQ(draft.create(dir / "b.tmp", 0666, &why), Result::kDone);  // the open draft goes first
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"b.tmp"});
  }
  EXPECT_TRUE(file_names(dir.path()).empty());
  std::string failed;
  DraftFile none;
  EXPECT_EQ(none.create(dir / "no-folder" / "c.tmp", 0666, &failed), Result::kFailed);
  EXPECT_FALSE(failed.empty());
  EXPECT_FALSE(none.write("x", &failed));
}

// A child process that makes a draft and holds it until it is killed; returns its pid
// once the draft exists.
pid_t draft_in_child(const std::filesystem::path& temp) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    DraftFile draft;
    std::string why;
    const char said = draft.create(temp, 0666, &why) == Result::kDone && draft.write("half", &why) ? 'y' : 'n';
    if (::write(ready[1], &said, 1) != 1) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  char said = 0;
  const bool made = ::read(ready[0], &said, 1) == 1 && said == 'y';
  ::close(ready[0]);
  return made ? pid : -1;
}

TEST(RemoveAbandoned, OnlyADraftThatNobodyHoldsGoes) {
  ScratchFolder dir;
  std::string why;
  DraftFile mine;  // a live writer of this process
  ASSERT_EQ(mine.create(dir / "mine.tmp", 0666, &why), Result::kDone);
  const pid_t other = draft_in_child(dir / "other.tmp");  // a live writer of another program
  ASSERT_GT(other, 0);
  write_file(dir / "left.tmp", "a killed writer's");  // held by nobody
  std::filesystem::create_directory(dir / "folder.tmp");
  std::filesystem::create_symlink(dir / "left.tmp", dir / "link.tmp");

  EXPECT_FALSE(remove_abandoned(dir / "mine.tmp"));
  EXPECT_FALSE(remove_abandoned(dir / "other.tmp"));
  EXPECT_FALSE(remove_abandoned(dir / "folder.tmp"));
  EXPECT_FALSE(remove_abandoned(dir / "link.tmp"));
  EXPECT_FALSE(remove_abandoned(dir / "none.tmp"));
  EXPECT_TRUE(remove_abandoned(dir / "left.tmp"));
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"folder.tmp", "link.tmp", "mine.tmp", "other.tmp"}));

  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_TRUE(remove_abandoned(dir / "other.tmp"));  // its writer is gone
  ASSERT_TRUE(mine.write("still mine", &why));
  ASSERT_EQ(mine.publish(dir / "mine.txt", &why), Result::kDone) << why;
  EXPECT_EQ(read_file(dir / "mine.txt"), "still mine");
}

}  // namespace
}  // namespace qir::platform
