#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;
using testing::file_names;

TEST(DurableFile, ReplacedWholeAndReadBack) {
  ScratchFolder dir;
  std::string content, why;
  ASSERT_TRUE(read_whole_file(dir / "J", &content, &why));  // missing: empty
  EXPECT_TRUE(content.empty());
  ASSERT_TRUE(replace_file(dir / "J", std::string("one\0two", 7), &why)) << why;
  ASSERT_TRUE(read_whole_file(dir / "J", &content, &why));
  EXPECT_EQ(content, std::string("one\0two", 7));
  ASSERT_TRUE(replace_file(dir / "J", "three", &why));
  EXPECT_EQ(read_file(dir / "J"), "three");
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"J"});  // nothing left beside it
  // A folder that is not there: the old content (none) stays, with a reason.
  EXPECT_FALSE(replace_file(dir / "none" / "J", "x", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qir::platform
