// A group of changes that cannot be committed (a full disk) is never lost in silence:
// the flush point returns "30", and the file reports "30" at its next operation and at
// every one after it until it is closed. The file then opens as of its last commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <lmdb.h>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "platform/records/indexed_file.h"
#include "platform/records/store.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::Child;
using testing::TempDir;

// 1000-byte records: prime key 1-8, the rest a pattern of the key.
const Attributes kAttributes{1000, Key{1, 8}, {Key{9, 8, false}}};

std::string record(int i) {
  std::string r = fmt::format("{:08d}{:08d}", i, 99999999 - i);
  while (r.size() < 1000) r += fmt::format("<{:08d}>", i);
  r.resize(1000);
  return r;
}

// A small disk: a 1 MiB tmpfs mounted on a fresh folder (as root), or, where mounting
// is refused, a limit on the size of the files the writer makes (`limit_writer`).
class SmallDisk {
 public:
  static constexpr std::size_t kBytes = 1 << 20;
  SmallDisk() {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, fmt::format("size={}", kBytes).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // In the writer's process: where there is no small disk, files cannot grow past its size.
  void limit_writer() const {
    if (mounted_) return;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{kBytes, kBytes};
    setrlimit(RLIMIT_FSIZE, &r);
  }
  // Room again, for the checks after the writer (nothing where no disk was mounted).
  void grow() const {
    if (mounted_)
      ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT, fmt::format("size={}", 16 * kBytes).c_str());
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

struct Case {
  const char* what;
  bool flushes;      // a flush point after every 20 records, else a pause of 10 ms
  bool stderr_full;  // the writer's stderr on a full device (its message cannot be written)
};

// The writer: records 0, 1, 2, ... until the first status that is not "00", with a
// flush point after every 20, or else a pause of a fifth of the group age, so that
// groups commit by age at the next write (every 100 records or so). It says "flushed N" after each flush point that commits,
// then "refused by write|flush AT STATUS", then the status of each operation after it.
int writer(const std::filesystem::path& file, const SmallDisk& disk, const Case& c, int out) {
  disk.limit_writer();
  if (c.stderr_full) {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDERR_FILENO) < 0) return 3;
  }
  const bool flushes = c.flushes;
  IndexedFile f(file, kAttributes);
  if (!f.open(OpenMode::kUpdate).ok()) return 1;
  int i = 0;
  for (;; ++i) {
    if (i > 100000) return 2;  // the disk never filled
    if (Status st = f.write(record(i)); !st.ok()) {
      Child::say(out, fmt::format("refused by write {} {}", i, st.str()));
      break;
    }
    if ((i + 1) % 20 != 0) continue;
    if (!flushes) {
      usleep(static_cast<useconds_t>(std::chrono::microseconds(Store::kGroupAge).count() / 5));
    } else {
      if (Status st = flush_point(); !st.ok()) {
        Child::say(out, fmt::format("refused by flush {} {}", i + 1, st.str()));
        break;
      }
      Child::say(out, fmt::format("flushed {}", i + 1));
    }
  }
  std::string area = record(0);
  Child::say(out, fmt::format("read {}", f.read(area).str()));
  Child::say(out, fmt::format("start {}", f.start(area).str()));
  Child::say(out, fmt::format("read-next {}", f.read_next(area).str()));
  Child::say(out, fmt::format("write {}", f.write(record(i + 1000)).str()));
  Child::say(out, fmt::format("rewrite {}", f.rewrite(record(1)).str()));
  Child::say(out, fmt::format("erase {}", f.erase(record(2)).str()));
  Child::say(out, fmt::format("release {}", f.release().str()));
  Child::say(out, fmt::format("close {}", f.close().str()));
  Child::say(out, fmt::format("flush {}", flush_point().str()));
  // Opened again, the file works as of its last commit.
  Child::say(out, fmt::format("reopen {}", f.open(OpenMode::kInput).str()));
  area = record(0);
  Child::say(out, fmt::format("read {}", f.read(area).str()));
  return 0;
}

void fill_the_disk(const Case& c) {
  SmallDisk disk;
  const auto file = disk / "PRODUTO.VNL";
  {
    IndexedFile f(file, kAttributes);
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  }
  int flushed = 0, refused_at = -1;
  std::string refused_by;
  std::vector<std::string> after;
  {
    Child w([&](int, int out) { return writer(file, disk, c, out); });
    for (std::string l = w.line(); !l.empty(); l = w.line()) {
      char by[16] = {}, st[3] = {};
      if (std::sscanf(l.c_str(), "flushed %d", &flushed) == 1) continue;
      if (std::sscanf(l.c_str(), "refused by %15s %d %2s", by, &refused_at, st) == 3) {
        refused_by = by;
        EXPECT_EQ(std::string(st), "30") << l;
        continue;
      }
      after.push_back(l);
    }
    EXPECT_EQ(w.wait(), 0);
  }
  ASSERT_GE(refused_at, 0) << "the disk never filled";
  if (c.flushes) {
    ASSERT_GT(flushed, 0);
  }

  // Every operation after the failure, close included, reports it; the flush point
  // after the close reports it only when no flush point did yet.
  const std::vector<std::string> expected = {
      "read 30", "start 30",   "read-next 30",
      "write 30", "rewrite 30", "erase 30", "release 30", "close 30",
      refused_by == "write" ? "flush 30" : "flush 00",
      "reopen 00", "read 00"};
  EXPECT_EQ(after, expected) << "refused by " << refused_by << " at " << refused_at;

  // The file holds whole records 0 .. K-1: all those of the groups committed, none of
  // the lost group's.
  disk.grow();
  IndexedFile f(file, kAttributes);
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area(1000, '\0');
  int count = 0;
  ASSERT_EQ(f.start(area), kOk);
  while (f.read_next(area) == kOk) {
    EXPECT_EQ(area, record(count));
    ++count;
  }
  EXPECT_EQ(f.status(), kEnd);
  EXPECT_GE(count, flushed);
  EXPECT_LT(count, refused_at + (refused_by == "write" ? 1 : 0));
}

TEST(CommitFailure, AFullDiskReachesTheProgramAndEveryOperationUntilClose) {
  const Case cases[] = {
      {"found by a flush point", true, false},
      {"found by the write after a commit by age", false, false},
      // The message that names the lost changes cannot be written: it is dropped, and
      // the writer goes on (it used to die with SIGABRT).
      {"found by a flush point, stderr on a full device", true, true},
      {"found by a write, stderr on a full device", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_the_disk(c);
  }
}

// A change that the engine fails (neither damage nor the commit: here the engine's map,
// made too small for the group, as a group whose pages spill to a full disk fails) ends
// its group. The line that names the lost changes gives the change's own failure, our
// words first, never the engine's "MDB_BAD_TXN" that a commit after it would meet; every
// operation after it reports "30", and the file opens again as of its last commit.
TEST(CommitFailure, AFailedChangeSaysItsOwnFailureNotTheCommitAfterIt) {
  TempDir dir;
  const auto file = dir / "F.VNL";
  {
    IndexedFile f(file, kAttributes);
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    ASSERT_EQ(f.write(record(0)), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  const auto size = std::filesystem::file_size(file);
  std::vector<std::string> said;
  {
    Child writer([&](int, int out) {
      ::dup2(out, STDERR_FILENO);  // its diagnostics among its lines
      IndexedFile f(file, kAttributes);
      if (!f.open(OpenMode::kUpdate).ok()) return 1;
      Store* store = nullptr;
      if (!Store::acquire(file, &kAttributes, false, store).ok()) return 2;  // the open file's own store
      if (mdb_env_set_mapsize(store->env(), size + 16 * 4096) != 0) return 3;
      Store::release(store);
      int i = 1;
      Status st;
      while (i < 1000 && (st = f.write(record(i))).ok()) ++i;
      Child::say(out, fmt::format("write {}", i < 1000 ? st.str() : "never refused"));
      Child::say(out, fmt::format("after {}", f.write(record(5000)).str()));
      Child::say(out, fmt::format("close {}", f.close().str()));
      return 0;
    });
    for (std::string l = writer.line(); !l.empty(); l = writer.line()) said.push_back(l);
    EXPECT_EQ(writer.wait(), 0);
  }
  ASSERT_EQ(said.size(), 4u) << fmt::format("{}", fmt::join(said, "\n"));
  EXPECT_NE(said[0].find(" changes not written: the write failed (the engine: MDB_MAP_FULL"), std::string::npos)
      << said[0];
  EXPECT_EQ(said[0].find("MDB_BAD_TXN"), std::string::npos) << said[0];
  EXPECT_EQ(said[1], "write 30");
  EXPECT_EQ(said[2], "after 30");
  EXPECT_EQ(said[3], "close 30");
  IndexedFile f(file, kAttributes);
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area = record(0);
  EXPECT_EQ(f.read(area), kOk);
  area = record(1);
  EXPECT_EQ(f.read(area), kNotFound);
}

}  // namespace
}  // namespace qir::records
