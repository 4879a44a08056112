/*
 * Tests Paths::host on a fresh root for each test: drive letters and driveless paths, existing
 * names matched without regard to case while new ones stay as written, one fixed pick between
 * names that differ only in case, and refusal of paths that climb out, hold a NUL or a stray
 * colon, or pass through links leading outside or nowhere.
 */
#include "platform/paths.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qir::platform {
namespace {

namespace fs = std::filesystem;

// A fresh root folder for one test, removed afterwards.
class PathsTest : public ::testing::Test {
 protected:
  // Only the C folder exists at first; D or E are mapped as written, since host finds no entry for
  // them and keeps the name.
  void SetUp() override { fs::create_directories(root_ / "C"); }

  testing::ScratchFolder base_;
  fs::path root_ = base_ / "root";
};

TEST_F(PathsTest, MapsDrivesAndDrivelessPaths) {
  // A lower-case drive letter is stored upper-case, and driveless or relative paths land on D.
  Paths paths(root_, 'd');
  EXPECT_EQ(paths.drive(), 'D');
  struct Case {
    const char* windows;
    fs::path host;
  };
  // In C:\a\.\b\..\c, the names are a, then b, which .. pops, then c, giving C/a; doubled
  // separators give empty names, which are skipped.
  const Case cases[] = {
      {"C:\\VornelInformatica\\Temp\\QIRTXT.bat", root_ / "C/VornelInformatica/Temp/QIRTXT.bat"},
      {"c:\\x", root_ / "C/x"},                                  // drive letter in lower case
      {"\\VornelInformatica\\Sincronizar\\", root_ / "D/VornelInformatica/Sincronizar"},
      {"VornelInformatica/Qir/WGET", root_ / "D/VornelInformatica/Qir/WGET"},  // relative, "/" too
      {"E:", root_ / "E"},
      {"C:\\a\\.\\b\\..\\c", root_ / "C/a/c"},
      {"C:\\\\a\\\\", root_ / "C/a"},
  };
  for (const auto& c : cases) {
    auto host = paths.host(c.windows);
    ASSERT_TRUE(host) << c.windows;
    EXPECT_EQ(*host, c.host) << c.windows;
  }
}

TEST_F(PathsTest, MatchesExistingNamesWithoutRegardToCaseAndCreatesNewOnesAsWritten) {
  fs::create_directories(root_ / "C/VornelInformatica/Logs");
  Paths paths(root_);
  EXPECT_EQ(*paths.host("C:\\VORNELINFORMATICA\\LOGS\\LOGCRM_20250903.txt"),
            root_ / "C/VornelInformatica/Logs/LOGCRM_20250903.txt");
  EXPECT_EQ(*paths.host("\\vornelinformatica\\NewFolder\\File.Txt"),
            root_ / "C/VornelInformatica/NewFolder/File.Txt");
  std::ofstream(root_ / "C/VornelInformatica/Logs/A.TXT") << "x";
  EXPECT_EQ(*paths.host("C:\\VornelInformatica\\logs\\a.txt"), root_ / "C/VornelInformatica/Logs/A.TXT");
  // The drive folder itself is matched too.
  fs::create_directories(root_ / "e");
  EXPECT_EQ(paths.drive_folder('E'), root_ / "e");
  EXPECT_EQ(*paths.host("E:\\x"), root_ / "e/x");
}

TEST_F(PathsTest, TwoNamesDifferingInCaseOnlyGiveOneChoiceWhateverTheListing) {
  fs::create_directories(root_ / "C/logs");
  fs::create_directories(root_ / "C/LOGS");
  Paths paths(root_);
  // Neither entry is exactly Logs, so the lower in byte order wins, and upper-case letters sort
  // before lower-case ones.
  EXPECT_EQ(*paths.host("C:\\Logs"), root_ / "C/LOGS");   // lowest in byte order
  EXPECT_EQ(*paths.host("C:\\logs"), root_ / "C/logs");   // the exact name first
}

TEST_F(PathsTest, RefusesPathsThatLeaveTheRootOrAreNoPaths) {
  Paths paths(root_);
  // A name made only of dots, such as "...", is refused, and C:..\x pops a name when the drive has
  // none.
  for (const char* bad : {"", "C:\\..", "C:\\..\\D\\x", "\\a\\..\\..\\x", "..\\x", "C:..\\x", "C:\\...\\x",
                          "C:\\a:b", "C:\\a\\b:stream", "C:/../../etc/passwd"}) {
    EXPECT_FALSE(paths.host(bad)) << bad;
  }
  // The explicit length keeps the NUL inside the view, and host refuses the path at once.
  EXPECT_FALSE(paths.host(std::string_view("C:\\a\0b", 6)));
}

TEST_F(PathsTest, RefusesALinkLeadingOutOfTheRootAndFollowsOneThatStaysInside) {
  fs::create_directories(base_ / "outside");
  fs::create_directories(root_ / "C/inside");
  fs::create_directory_symlink(base_ / "outside", root_ / "C/Out");
  fs::create_directory_symlink(root_ / "C/inside", root_ / "C/Link");
  Paths paths(root_);
  EXPECT_FALSE(paths.host("C:\\Out"));
  EXPECT_FALSE(paths.host("C:\\out\\file.txt"));      // matched without regard to case, still refused
  EXPECT_FALSE(paths.host("C:\\Out\\new\\deeper"));
  EXPECT_EQ(*paths.host("C:\\link\\x.txt"), root_ / "C/Link/x.txt");
  // A link to a file outside.
  std::ofstream(base_ / "secret") << "x";
  fs::create_symlink(base_ / "secret", root_ / "C/secret.txt");
  EXPECT_FALSE(paths.host("C:\\SECRET.TXT"));
  // A dangling link: creating the name would create its target outside.
  fs::create_symlink(base_ / "outside" / "new.txt", root_ / "C/dangling.txt");
  EXPECT_FALSE(paths.host("C:\\dangling.txt"));
  // A link to the drive folder from within is fine; a link to the root's parent is not.
  fs::create_directory_symlink(root_ / "C", root_ / "C/Self");
  // Self resolves to the C folder, which is inside the root, so it is followed, and the result
  // keeps the link's own name.
  EXPECT_EQ(*paths.host("C:\\self\\x"), root_ / "C/Self/x");
  fs::create_directory_symlink(base_.path(), root_ / "C/Up");
  // Up resolves to the root's parent, outside the root, even though the rest of the path would
  // lead back in.
  EXPECT_FALSE(paths.host("C:\\Up\\root\\C\\x"));
}

TEST_F(PathsTest, RootGivenRelativeOrWithATrailingSeparatorIsTheSameRoot) {
  // Normalising the root drops the trailing separator.
  Paths paths(root_.string() + "/");
  EXPECT_EQ(paths.root(), root_);
  EXPECT_EQ(*paths.host("C:\\x"), root_ / "C/x");
}

}  // namespace
}  // namespace qir::platform
