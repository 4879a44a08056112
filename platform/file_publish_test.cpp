// Publishing files: whole or not at all, never over a taken name.
#include "platform/file_publish.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

using testing::file_names;
using testing::read_file;
using testing::ScratchFolder;

// Names run m1.txt, m2.txt and so on, so the name returned shows which try succeeded.
std::string numbered(int n) { return fmt::format("m{}.txt", n); }

TEST(PublishFile, TheFileAppearsWholeUnderTheFirstFreeNameAndTheFolderIsMade) {
  ScratchFolder scratch;
  const auto folder = scratch / "a" / "b";
  std::string why;
  // Neither a nor b exists before this call; publish_file makes both levels.
  EXPECT_EQ(publish_file(folder, numbered, 5, "one", &why), "m1.txt");
  EXPECT_EQ(publish_file(folder, numbered, 5, "two", &why), "m2.txt");
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"m1.txt", "m2.txt"}));  // no temporary file left
  EXPECT_EQ(read_file(folder / "m1.txt"), "one");
  EXPECT_EQ(read_file(folder / "m2.txt"), "two");
}

TEST(PublishFile, WhenEveryNameIsTakenOrTheFolderCannotBeMadeNothingIsLeftBehind) {
  ScratchFolder scratch;
  const auto folder = scratch / "f";
  std::string why;
  ASSERT_TRUE(publish_file(folder, numbered, 2, "1", &why));
  ASSERT_TRUE(publish_file(folder, numbered, 2, "2", &why));
  // With most_names 2 and both names already used, the third call runs out of names and fails.
  EXPECT_FALSE(publish_file(folder, numbered, 2, "3", &why));
  EXPECT_FALSE(why.empty());
  // The draft of the failed call is gone too, since the listing shows only the two published
  // files.
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"m1.txt", "m2.txt"}));
  EXPECT_EQ(read_file(folder / "m1.txt"), "1");  // never replaced

  testing::write_file(scratch / "file", "not a folder");
  why.clear();
  // make_folder fails here because a plain file sits where the folder "file" would have to be.
  EXPECT_FALSE(publish_file(scratch / "file" / "sub", numbered, 2, "x", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qir::platform
