#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/durable_file.h"
#include "platform/journal_file.h"
#include "platform/locked_file.h"
#include "platform/testing.h"

namespace qir::platform {
namespace {
namespace fs = std::filesystem;

// Every kind of thing at a file's name, opened every way a program opens a file: a
// regular file (or a link to one) opens, in blocking mode; nothing else is opened, and
// no open waits (a named pipe without its other end, a device).
TEST(RegularFile, OnlyARegularFileOpensAndNoOpenWaits) {
  testing::ScratchFolder dir;
  testing::write_file(dir / "plain", "bytes");
  fs::create_symlink(dir / "plain", dir / "to-plain");
  ASSERT_TRUE(testing::make_other_kind(dir / "fifo", testing::OtherKind::kPipe));
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  ASSERT_TRUE(testing::make_other_kind(dir / "folder", testing::OtherKind::kFolder));
  ASSERT_TRUE(testing::make_other_kind(dir / "socket", testing::OtherKind::kSocket));
  ASSERT_TRUE(testing::make_other_kind(dir / "to-device", testing::OtherKind::kDevice));
  fs::create_symlink(dir / "none", dir / "dangling");
  const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC,
                       O_WRONLY | O_APPEND};
  const struct {
    const char* name;
    bool opens, other_kind;
  } cases[] = {
      {"plain", true, false},   {"to-plain", true, false}, {"fifo", false, true},     {"to-fifo", false, true},
      {"folder", false, true},  {"socket", false, true},   {"to-device", false, true},
  };
  for (const auto& c : cases) {
    for (const int mode : modes) {
      SCOPED_TRACE(::testing::Message() << c.name << " flags " << std::hex << mode);
      const int ended = testing::run_bounded(
          [&] {
            const RegularFile f = open_regular(dir / c.name, mode);
            if (f.opened() != c.opens || f.other_kind != c.other_kind) return 1;
            if (!f.opened()) return f.why().empty() ? 2 : 0;
            const int flags = ::fcntl(f.fd, F_GETFL);
            return (flags & O_NONBLOCK) == 0 && (flags & O_ACCMODE) == (mode & O_ACCMODE) ? 0 : 3;
          },
          60);
      EXPECT_EQ(ended, 0) << (ended == -1 ? "the open waited" : "");
    }
  }
  // A name with nothing there: the system's reason, or a new file where asked for.
  const RegularFile missing = open_regular(dir / "dangling", O_RDONLY);
  EXPECT_FALSE(missing.opened());
  EXPECT_FALSE(missing.other_kind);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.why(), std::strerror(ENOENT));
  const RegularFile made = open_regular(dir / "new", O_RDWR | O_CREAT);
  ASSERT_TRUE(made.opened());
  ::close(made.fd);
  EXPECT_TRUE(fs::is_regular_file(dir / "new"));
  EXPECT_EQ(open_regular(dir / "fifo", O_RDONLY).why(), "not a regular file (a folder, a pipe, a device or a socket)");
  EXPECT_EQ(open_regular(dir / "folder", O_RDONLY).why(), std::strerror(EISDIR));  // the system's own words
}

}  // namespace
}  // namespace qir::platform

namespace qir::platform {
namespace {

// The files that a program keeps whole or grows by entries (journals, a batch file, the
// monitor lock, small files replaced whole): a named pipe at the name is refused at
// once, with a reason, never waited for.
TEST(RegularFile, JournalsAndLockedFilesRefuseANamedPipeAtOnce) {
  testing::ScratchFolder dir;
  const fs::path pipe = dir / "pipe";
  ASSERT_TRUE(testing::make_other_kind(pipe, testing::OtherKind::kPipe));
  ASSERT_TRUE(testing::make_other_kind(dir / "next.new", testing::OtherKind::kPipe));
  const std::string reason = "not a regular file (a folder, a pipe, a device or a socket)";
  const struct {
    const char* what;
    std::function<bool(std::string*)> step;  // true when done
  } steps[] = {
      {"a journal held", [&](std::string* why) {
         JournalFile j;
         return j.open(pipe, dir.path(), 0, why) == JournalFile::Opened::kDone;
       }},
      {"a journal without a hold", [&](std::string* why) { return JournalFile().open_unheld(pipe, why); }},
      {"a journal read", [&](std::string* why) {
         std::string content;
         return read_journal(pipe, 1000, &content, why) == JournalFile::Read::kDone;
       }},
      {"a file read whole", [&](std::string* why) {
         std::string content;
         return read_whole_file(pipe, &content, why);
       }},
      {"a file written whole", [&](std::string* why) { return write_whole_file(pipe, "x", why); }},
      {"a file replaced whole", [&](std::string* why) { return replace_file(dir / "next", "x", why); }},
      {"a locked file", [&](std::string* why) {
         LockedFile f;
         return f.write(pipe, "x", 0, why) == LockedFile::Written::kDone;
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const int ended = testing::run_bounded(
        [&] {
          std::string why;
          if (s.step(&why)) return 1;
          return why == reason ? 0 : 2;
        },
        60);
    EXPECT_EQ(ended, 0) << (ended == -1 ? "it waited" : "");
  }
}

}  // namespace
}  // namespace qir::platform
