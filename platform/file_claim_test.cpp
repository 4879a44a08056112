#include "platform/file_claim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {
namespace fs = std::filesystem;
using Claimed = FileClaim::Claimed;

// One claim at a time: a second one finds the file busy until the first lets go (or its
// object goes), and reading the file is not held up meanwhile.
TEST(FileClaim, OneClaimAtATime) {
  testing::ScratchFolder dir;
  testing::write_file(dir / "a.txt", "L001=VENDAS|&");
  std::string why;
  FileClaim first, second;
  ASSERT_EQ(first.claim(dir / "a.txt", &why), Claimed::kDone) << why;
  EXPECT_TRUE(first.held());
  EXPECT_EQ(second.claim(dir / "a.txt", &why), Claimed::kBusy);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(testing::read_file(dir / "a.txt"), "L001=VENDAS|&");
  first.release();
  EXPECT_EQ(second.claim(dir / "a.txt", &why), Claimed::kDone) << why;
  {
    FileClaim third;
    EXPECT_EQ(third.claim(dir / "a.txt", &why), Claimed::kBusy);
  }
  second.release();
  {
    FileClaim gone_with_its_object;
    EXPECT_EQ(gone_with_its_object.claim(dir / "a.txt", &why), Claimed::kDone);
  }
  EXPECT_EQ(first.claim(dir / "a.txt", &why), Claimed::kDone);
}

// A file that its claimer removed (sent), or that another file replaced under its name,
// before the claim was let go: the next claimer finds nothing of it to claim.
TEST(FileClaim, AFileRemovedOrReplacedUnderTheClaimIsGone) {
  testing::ScratchFolder dir;
  std::string why;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced);
    testing::write_file(dir / "a.txt", "sent");
    FileClaim sender, late;
    ASSERT_EQ(sender.claim(dir / "a.txt", &why), Claimed::kDone);
    fs::remove(dir / "a.txt");
    if (replaced) testing::write_file(dir / "a.txt", "another file");
    sender.release();
    EXPECT_EQ(late.claim(dir / "a.txt", &why), replaced ? Claimed::kDone : Claimed::kGone);
  }
}

TEST(FileClaim, OnlyAPlainFileIsClaimed) {
  testing::ScratchFolder dir;
  testing::write_file(dir / "plain.txt", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "plain.txt", dir / "link.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  const struct {
    const char* name;
    Claimed claimed;
  } cases[] = {{"plain.txt", Claimed::kDone},  {"missing.txt", Claimed::kGone}, {"folder", Claimed::kGone},
               {"link.txt", Claimed::kGone},   {"fifo.txt", Claimed::kGone}};
  for (const auto& c : cases) {
    FileClaim claim;
    std::string why;
    EXPECT_EQ(claim.claim(dir / c.name, &why), c.claimed) << c.name;
    EXPECT_EQ(claim.held(), c.claimed == Claimed::kDone) << c.name;
  }
}

}  // namespace
}  // namespace qir::platform
