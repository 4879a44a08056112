/*
 * Checks file_kind against one scratch folder holding every kind of entry it tells apart, each
 * name paired with its expected kind.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {
namespace fs = std::filesystem;

TEST(FileKind, OnlyARegularFileWithOneNameIsPlain) {
  testing::ScratchFolder dir;
  testing::write_file(dir / "plain.txt", "x");
  testing::write_file(dir / "store.vnl", "store bytes");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "store.vnl", dir / "to-file.txt");
  // A relative target is a link like any other: lstat reports the link, not the file it leads to.
  fs::create_symlink("../store.vnl", dir / "folder" / "relative.txt");
  fs::create_symlink(dir / "folder", dir / "to-folder.txt");
  fs::create_symlink(dir / "none", dir / "dangling.txt");
  // After this store.vnl has two names, so both it and hard.txt are expected as kLink.
  fs::create_hard_link(dir / "store.vnl", dir / "hard.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  const struct {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"plain.txt", FileKind::kPlain},     {"to-file.txt", FileKind::kLink},  {"folder/relative.txt", FileKind::kLink},
      {"to-folder.txt", FileKind::kLink},  {"dangling.txt", FileKind::kLink}, {"hard.txt", FileKind::kLink},
      {"store.vnl", FileKind::kLink},      {"folder", FileKind::kOther},      {"fifo.txt", FileKind::kOther},
      {"missing.txt", FileKind::kMissing}, {"plain.txt/x", FileKind::kMissing},
  };
  // "plain.txt/x" fails lstat with ENOTDIR, being a path below a plain file, and so counts as
  // kMissing rather than kOther.
  for (const auto& c : cases) EXPECT_EQ(file_kind(dir / c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace qir::platform
