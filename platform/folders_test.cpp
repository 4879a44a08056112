#include "platform/folders.h"

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

namespace fs = std::filesystem;

// Each folder made takes its mode from the umask, as every folder the programs make: the
// service's 0002 leaves it writable by the group that the store system and the operator
// share; a folder there already keeps its own.
TEST(MakeFolder, MakesTheMissingFoldersWithTheModeThatTheUmaskLeavesAndLeavesTheOthers) {
  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "C");
  fs::permissions(scratch / "C", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const struct Case {
    mode_t umask;
    fs::perms made;
  } cases[] = {
      {0002, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec},
      {0022, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    fs::remove_all(scratch / "C" / "VornelInformatica");
    const testing::ScopedUmask umask(c.umask);
    std::string why;
    ASSERT_TRUE(make_folder(scratch / "C" / "VornelInformatica" / "Temp", &why)) << why;
    for (const fs::path& p : {scratch / "C" / "VornelInformatica", scratch / "C" / "VornelInformatica" / "Temp"})
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, c.made) << p;
    EXPECT_EQ(fs::status(scratch / "C").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(make_folder(scratch / "C" / "VornelInformatica" / "Temp", &why));  // there already
  }
}

TEST(MakeFolder, AFileWhereAFolderShouldBeIsNoFolder) {
  testing::ScratchFolder scratch;
  std::string why;
  testing::write_file(scratch / "file", "x");
  EXPECT_FALSE(make_folder(scratch / "file", &why));
  EXPECT_EQ(why, "não é uma pasta");
  why.clear();
  EXPECT_FALSE(make_folder(scratch / "file" / "below", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qir::platform
