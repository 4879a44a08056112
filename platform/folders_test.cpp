#include "platform/folders.h"

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, MakesTheMissingFoldersForTheOwnerOnlyAndLeavesTheOthers) {
  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "C");
  fs::permissions(scratch / "C", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::string why;
  ASSERT_TRUE(make_private_folder(scratch / "C" / "VornelInformatica" / "Temp", &why)) << why;
  for (const fs::path& p : {scratch / "C" / "VornelInformatica", scratch / "C" / "VornelInformatica" / "Temp"})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  EXPECT_EQ(fs::status(scratch / "C").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(make_private_folder(scratch / "C" / "VornelInformatica" / "Temp", &why));  // there already

  testing::write_file(scratch / "file", "x");
  EXPECT_FALSE(make_private_folder(scratch / "file", &why));
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_FALSE(make_private_folder(scratch / "file" / "below", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qir::platform
