// A monitor whose lock file in the root cannot be made: a root, a temporary folder or a
// lock file that the program's user may not write, and a full disk. The monitor names
// the file, the system's reason and the user, and ends with exit code 3, which the
// service starts it again after (not the refused start's 2, which it never retries);
// once the root is writable again, the monitor starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user.h"
#include "tests/e2e_support.h"
#include "tests/small_disk.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

constexpr int kStartedAgainByTheService = 3;

std::vector<std::string> monitor(const fs::path& root) {
  return {bin("MonitorValmeraQIR").string(), "--root", root.string(), "--for", "1s", "--at", "2026-03-02T07:00:00",
          "--front-end", "console"};
}

fs::path temp_folder(const fs::path& root) { return root / "C" / "VornelInformatica" / "Temp"; }

// The monitor refused at its start for want of its lock file, as the message says.
void expect_lock_not_made(const RunResult& r, const fs::path& root, const std::string& reason, const std::string& user) {
  EXPECT_EQ(r.exit_code, kStartedAgainByTheService) << r.err;
  EXPECT_NE(r.err.find("the monitor lock " + (temp_folder(root) / "MONITOR.LCK").string() + " cannot be made"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("runs as user " + user), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("another monitor"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Gives `path` and everything under it to `user`.
void give(const fs::path& path, const passwd& user) {
  ASSERT_EQ(::lchown(path.c_str(), user.pw_uid, user.pw_gid), 0) << path;
  if (!fs::is_directory(path) || fs::is_symlink(path)) return;
  for (const auto& e : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(e.path().c_str(), user.pw_uid, user.pw_gid), 0) << e.path();
  }
}

TEST(MonitorLock, ARootThatTheProgramsUserMayNotWriteIsSaidAndTheStartIsRetried) {
  const char* setpriv = "/usr/bin/setpriv";
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr || ::access(setpriv, X_OK) != 0)
    GTEST_SKIP() << "needs root, the user nobody and setpriv, to run the monitor as a user without rights";
  const passwd user = *nobody;
  ScratchFolder scratch;
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const auto as_nobody = [&](const fs::path& root) {
    std::vector<std::string> argv{setpriv, "--reuid=" + std::to_string(user.pw_uid),
                                  "--regid=" + std::to_string(user.pw_gid), "--clear-groups", "--"};
    for (const std::string& a : monitor(root)) argv.push_back(a);
    return run(argv);
  };
  const struct Case {
    const char* what;
    void (*prepare)(const fs::path& root);
  } cases[] = {
      {"the root", [](const fs::path&) {}},
      {"the temporary folder", [](const fs::path& root) { fs::create_directories(temp_folder(root)); }},
      {"the lock file",
       [](const fs::path& root) {
         fs::create_directories(temp_folder(root));
         fs::permissions(temp_folder(root), fs::perms::all);
         platform::testing::write_file(temp_folder(root) / "MONITOR.LCK", "");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " owned by root, not writable by nobody");
    const fs::path root = scratch.path() / ("root" + std::to_string(++n));
    fs::create_directory(root);
    c.prepare(root);
    expect_lock_not_made(as_nobody(root), root, "Permission denied", "nobody");
    // With the rights given, the next start runs.
    give(root, user);
    const RunResult again = as_nobody(root);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("Sistema inicializado"), std::string::npos) << again.out;
  }
}

// A file where the temporary folder should be: the reason is said once, in UTF-8 as
// every line of standard error, and the start is retried.
TEST(MonitorLock, AFileWhereTheTemporaryFolderShouldBeIsSaidInPlainWords) {
  ScratchFolder scratch;
  const fs::path root = scratch.path() / "root";
  platform::testing::write_file(temp_folder(root), "not a folder");
  const RunResult r = run(monitor(root));
  expect_lock_not_made(r, root, "(não é uma pasta; the program runs as user", platform::effective_user());
  EXPECT_EQ(r.err.find("\xC3\x83"), std::string::npos) << r.err;  // no UTF-8 encoded twice ("Ã")
}

TEST(MonitorLock, AFullDiskIsSaidAndTheStartIsRetriedUntilThereIsRoom) {
  ScratchFolder scratch;
  const fs::path root = scratch.path() / "root";
  SmallStore disk(root);
  if (!disk.mounted()) GTEST_SKIP() << "no memory disk could be mounted here: a full disk cannot be made";
  fs::create_directories(temp_folder(root));
  disk.leave_room(64 * 1024);
  // The disk filled to the last byte.
  const fs::path filler = root / "FILLER";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int err = errno;
  ::close(fd);
  ASSERT_EQ(err, ENOSPC);
  expect_lock_not_made(run(monitor(root)), root, "No space left on device", platform::effective_user());
  fs::remove(filler);
  const RunResult again = run(monitor(root));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Sistema inicializado"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace qir::e2e
