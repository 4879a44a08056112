// The fuzz targets' check that a mapped path lies inside the root, on a root with a link
// inside it and a link out of it.
#include "tests/fuzz/inside_root.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"

namespace qir::fuzz {
namespace {
namespace fs = std::filesystem;

TEST(InsideRoot, LinksAreFollowedAndANameTooLongToResolveIsTakenAsWritten) {
  platform::testing::ScratchFolder scratch;
  const fs::path root = scratch.path() / "root";
  fs::create_directories(root / "C" / "VornelInformatica");
  fs::create_directories(scratch.path() / "outside");
  fs::create_directory_symlink("../../outside", root / "C" / "LINKOUT");
  fs::create_directory_symlink("VornelInformatica", root / "C" / "LINKIN");
  const fs::path real_root = fs::canonical(root);
  const std::string too_long(300, 'A');  // past the 255 bytes of a name

  const struct Case {
    const char* what;
    fs::path path;
    bool inside;
  } cases[] = {
      {"the root", root, true},
      {"a file that exists not yet", root / "C" / "NEW.TXT", true},
      {"through the link inside", root / "C" / "LINKIN" / "X.TXT", true},
      {"a name too long, inside", root / "C" / too_long, true},
      {"a name too long, then more", root / "C" / too_long / "X.TXT", true},
      {"a name too long, then back up to the root", root / "C" / too_long / ".." / "..", true},
      {"through the link out", root / "C" / "LINKOUT" / "X.TXT", false},
      {"a name too long, through the link out", root / "C" / "LINKOUT" / too_long, false},
      {"a name too long, then back out of the root", root / too_long / ".." / ".." / "outside", false},
      {"up out of the root", root / "C" / ".." / ".." / "outside", false},
  };
  for (const Case& c : cases) EXPECT_EQ(inside_root(real_root, c.path), c.inside) << c.what;
}

}  // namespace
}  // namespace qir::fuzz
