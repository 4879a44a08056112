// Group commit. Crash safety: a writer killed in the middle of its work leaves a file that opens,
// holds every record of every committed group (all written before its last flush
// point at least), no half-written record, and alternate keys that agree with the
// records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/core.h>

#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "platform/records/indexed_file.h"
#include "platform/records/store.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::Child;
using testing::TempDir;

// 64-byte records: prime key 1-8, alternate 1 at 9-12 (duplicates), alternate 2 at
// 13-20 (unique), then a body that repeats the record's version and key.
const Attributes kAttributes{64, Key{1, 8}, {Key{9, 4, true}, Key{13, 8, false}}};

// Version 1 of record i is written first; version 2 rewrites it later with other
// alternate keys.
std::string version(int i, int v) {
  std::string r = fmt::format("{:08d}{:04d}{:08d}", i, (i * 7 + v) % 13, v * 10000000 - 1 - i);
  while (r.size() < 64) r += fmt::format("v{}k{:08d}", v, i);
  r.resize(64);
  return r;
}

constexpr int kFlushEvery = 1000;
constexpr int kRewriteLag = 100;
constexpr int kFull = static_cast<int>(Store::kGroupChanges);  // the changes of a full group

// The writer: writes record i, rewrites record i - 100, and says how many records
// it has written after each flush point.
int writer(const std::filesystem::path& file, int out) {
  IndexedFile f(file, kAttributes);
  if (!f.open(OpenMode::kUpdate).ok()) return 1;
  for (int i = 0;; ++i) {
    if (!f.write(version(i, 1)).ok()) return 2;
    if (i >= kRewriteLag) {
      std::string area = version(i - kRewriteLag, 1);
      if (!f.read(area).ok()) return 3;
      if (!f.rewrite(version(i - kRewriteLag, 2)).ok()) return 4;
    }
    if ((i + 1) % kFlushEvery == 0) {
      flush_point();
      Child::say(out, std::to_string(i + 1));
    }
  }
}

// Every record of `file` by prime key, after checking that the file opens and that
// each alternate key lists every record once, in its order, and agrees with it.
std::map<std::string, std::string> read_consistent(const std::filesystem::path& file) {
  std::map<std::string, std::string> by_prime;
  IndexedFile f(file, kAttributes);
  EXPECT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area(64, '\0');
  EXPECT_EQ(f.start(area), kOk);
  while (f.read_next(area) == kOk) by_prime[area.substr(0, 8)] = area;
  EXPECT_EQ(f.status(), kEnd);

  for (int alt = 1; alt <= 2; ++alt) {
    const Key& k = kAttributes.alternates[alt - 1];
    std::set<std::string> seen;
    std::string last;
    EXPECT_EQ(f.start(std::string(64, '\0'), alt), kOk);
    while (f.read_next(area) == kOk) {
      const std::string ak = area.substr(k.pos - 1, k.len);
      EXPECT_LE(last, ak);
      last = ak;
      EXPECT_EQ(by_prime[area.substr(0, 8)], area);
      EXPECT_TRUE(seen.insert(area.substr(0, 8)).second);
    }
    EXPECT_EQ(f.status(), kEnd);
    EXPECT_EQ(seen.size(), by_prime.size()) << "alternate key " << alt;
  }
  for (const auto& [key, rec] : by_prime) {
    std::string probe(64, ' ');
    probe.replace(12, 8, rec.substr(12, 8));
    EXPECT_EQ(f.read(probe, 2), kOk);
    EXPECT_EQ(probe, rec);
  }
  return by_prime;
}

TEST(CrashTest, AKilledWriterLeavesEveryCommittedRecordAndConsistentKeys) {
  TempDir dir;
  const auto file = dir / "CRASH.VNL";
  {
    IndexedFile f(file, kAttributes);
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  }
  int flushed = 0;
  {
    Child w([&](int, int out) { return writer(file, out); });
    while (flushed < 5000) {
      const std::string l = w.line();
      ASSERT_FALSE(l.empty()) << "the writer stopped: " << w.wait();
      flushed = std::stoi(l);
    }
    usleep(20000);  // let it commit a few more groups by age and size, then kill it mid-way
    w.kill();
    EXPECT_EQ(w.wait(), 128 + SIGKILL);
  }

  const std::map<std::string, std::string> by_prime = read_consistent(file);

  // Every record is one whole version of itself; all before the last flush point are there.
  ASSERT_GE(by_prime.size(), static_cast<std::size_t>(flushed));
  for (const auto& [key, rec] : by_prime) {
    const int i = std::stoi(key);
    EXPECT_TRUE(rec == version(i, 1) || rec == version(i, 2)) << rec;
    if (i + kRewriteLag < flushed) {
      EXPECT_EQ(rec, version(i, 2));
    }
  }
  for (int i = 0; i < flushed; ++i) EXPECT_EQ(by_prime.count(fmt::format("{:08d}", i)), 1u) << i;
}

// The file after the writer's first `changes` changes (writes of record i, each
// followed from i = 100 on by the rewrite of record i - 100).
std::map<std::string, std::string> after_changes(int changes) {
  std::map<std::string, std::string> state;
  for (int i = 0, done = 0; done < changes; ++i) {
    state[fmt::format("{:08d}", i)] = version(i, 1);
    if (++done < changes && i >= kRewriteLag) {
      state[fmt::format("{:08d}", i - kRewriteLag)] = version(i - kRewriteLag, 2);
      ++done;
    }
  }
  return state;
}

// A writer killed with a group pending leaves the file as of its last commit: after a
// flush point, or after a group committed because it held the group's size of changes. The group
// pending at the kill (with commits by age set aside) is not there, nothing of it is
// torn, the alternate keys agree, and the file opens.
TEST(CrashTest, AKillLeavesTheFileAsOfTheLastCommit) {
  struct Case {
    const char* what;
    int flush_after;  // changes before a flush point (0: none)
    int total;        // changes made before the kill
    int committed;    // changes that the file holds after the kill
    bool commit_only = false;  // a commit point in place of the flush point
  };
  const Case cases[] = {
      {"a flush point, then 3,000 changes", 5000, 8000, 5000},
      {"a commit point, then 3,000 changes", 5000, 8000, 5000, true},
      {"a full group committed, then 10,000 of the next", 0, kFull + 10000, kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir / "CRASH.VNL";
    {
      IndexedFile f(file, kAttributes);
      ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    }
    Child w([&](int in, int out) {
      Store::set_group_age(std::chrono::hours(1));
      auto point = [&] { return c.commit_only ? commit_point() : flush_point(); };
      IndexedFile f(file, kAttributes);
      if (!f.open(OpenMode::kUpdate).ok()) return 1;
      for (int i = 0, done = 0; done < c.total; ++i) {
        if (!f.write(version(i, 1)).ok()) return 2;
        if (++done == c.flush_after && !point().ok()) return 3;
        if (done < c.total && i >= kRewriteLag) {
          std::string area = version(i - kRewriteLag, 1);
          if (!f.read(area).ok() || !f.rewrite(version(i - kRewriteLag, 2)).ok()) return 4;
          if (++done == c.flush_after && !point().ok()) return 3;
        }
      }
      Child::say(out, "pending");
      Child::hear(in);  // killed here, its last group still pending
      return 0;
    });
    ASSERT_EQ(w.line(), "pending");
    w.kill();
    EXPECT_EQ(w.wait(), 128 + SIGKILL);
    const auto expected = after_changes(c.committed);
    const auto found = read_consistent(file);
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected);
  }
}

}  // namespace
}  // namespace qir::records

namespace qir::records {
namespace {

using testing::Child;
using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

// Two processes that write two files in opposite order, never at a flush point,
// both get through (neither waits for the other while holding what it needs), and
// every record arrives.
TEST(GroupCommit, TwoWritersOfTwoFilesInOppositeOrderBothFinish) {
  TempDir dir;
  const auto x = dir / "X.VNL", y = dir / "Y.VNL";
  for (const auto& p : {x, y}) {
    IndexedFile f(p, small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  }
  // 100 records into each file, alternating between them.
  auto work = [&](const std::filesystem::path& first, const std::filesystem::path& second, char tag) {
    IndexedFile a(first, small_attributes()), b(second, small_attributes());
    if (!a.open(OpenMode::kUpdate).ok() || !b.open(OpenMode::kUpdate).ok()) return 1;
    for (int i = 0; i < 200; ++i) {
      IndexedFile& f = (i % 2 == 0) ? a : b;
      const int n = i / 2;
      if (!f.write(small_record(fmt::format("{}{:03d}", tag, n), "AAA", fmt::format("{}{:02d}", tag, n))).ok()) return 2;
      std::string area = small_record(fmt::format("{}{:03d}", tag, n), "", "");
      if (!f.read(area).ok() || !f.rewrite(area).ok()) return 3;
    }
    return 0;
  };
  Child one([&](int, int) { return work(x, y, 'A'); });
  Child two([&](int, int) { return work(y, x, 'B'); });
  EXPECT_EQ(one.wait(), 0);
  EXPECT_EQ(two.wait(), 0);
  for (const auto& p : {x, y}) {
    IndexedFile f(p, small_attributes());
    ASSERT_EQ(f.open(OpenMode::kInput), kOk);
    std::string area(20, '\0');
    int count = 0;
    ASSERT_EQ(f.start(area), kOk);
    while (f.read_next(area) == kOk) ++count;
    EXPECT_EQ(count, 200) << p;
  }
}

}  // namespace
}  // namespace qir::records

namespace qir::records {
namespace {

// A group commits without a flush point once it holds the group's size of changes (watched with the
// age set aside, so that a slow machine does not commit by age first), and once it is
// as old as the group age at the next operation.
TEST(GroupCommit, CommitsWhenFullAndWhenOld) {
  TempDir dir;
  const auto file = dir / "G.VNL";
  const Attributes attrs{10, Key{1, 5}, {}};
  {
    IndexedFile f(file, attrs);
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  }
  auto count = [&] {
    IndexedFile f(file, attrs);
    EXPECT_EQ(f.open(OpenMode::kInput), kOk);
    std::string area(10, '\0');
    int n = 0;
    if (f.start(area) == kOk)
      while (f.read_next(area) == kOk) ++n;
    EXPECT_EQ(f.status(), kEnd);
    return n;
  };
  Child w([&](int in, int out) {
    IndexedFile f(file, attrs);
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    Store::set_group_age(std::chrono::hours(1));
    for (int i = 0; i < kFull + 5000; ++i)
      if (!f.write(fmt::format("{:05d}xxxxx", i)).ok()) return 2;
    Store::set_group_age(Store::kGroupAge);
    Child::say(out, "written");
    Child::hear(in);
    std::this_thread::sleep_for(Store::kGroupAge + std::chrono::milliseconds(50));  // the rest of the group grows old
    if (!f.start(std::string("00000xxxxx")).ok()) return 3;  // the next operation commits it
    Child::say(out, "started");
    Child::hear(in);
    return 0;
  });
  ASSERT_EQ(w.line(), "written");
  const int committed = count();
  EXPECT_EQ(committed, kFull);
  w.tell('g');
  ASSERT_EQ(w.line(), "started");
  EXPECT_EQ(count(), kFull + 5000);
  w.tell('x');
  EXPECT_EQ(w.wait(), 0);
}

// Another process waits for a record that a busy writer changed a moment ago: it meets
// "99" (the change waits in the writer's group), asks for a commit, and then reads the
// new content while the writer is still at work on other records. The writer never
// has to stop or pause, and its groups would not commit by age or size before it
// stops: only the request lets the reader in while the writer works.
TEST(GroupCommit, AWaitingReaderGetsTheChangeWhileTheWriterKeepsWorking) {
  TempDir dir;
  const auto file = dir / "BUSY.VNL";
  auto record = [](int key, long version) {
    return small_record(fmt::format("{:04d}", key), "AAA", fmt::format("{:03d}", key), fmt::format("{:010d}", version));
  };
  {
    IndexedFile f(file, small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    for (int k = 0; k < 50; ++k) ASSERT_EQ(f.write(record(k, 0)), kOk);
  }
  // The writer: rewrites record 0 a hundred times and says its last version; then it
  // rewrites records 1..49 over and over, without a pause, until it is told to stop (at
  // most 30 s), and says "done" ("ran out" when the 30 s ran out first).
  Child w([&](int in, int out) {
    Store::set_group_age(std::chrono::hours(1));
    Store::set_group_changes(std::numeric_limits<std::size_t>::max());
    IndexedFile f(file, small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    fcntl(in, F_SETFL, O_NONBLOCK);
    for (long v = 1; v <= 100; ++v)
      if (!f.rewrite(record(0, v)).ok()) return 2;
    Child::say(out, fmt::format("{:010d}", 100));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool told = false;
    for (long v = 101; !told && std::chrono::steady_clock::now() < until; ++v) {
      for (int k = 1; k < 50; ++k)
        if (!f.rewrite(record(k, v)).ok()) return 3;
      char c;
      told = ::read(in, &c, 1) == 1;
    }
    Child::say(out, told ? "done" : "ran out");
    return 0;
  });
  const std::string announced = w.line();
  ASSERT_EQ(announced.size(), 10u);

  IndexedFile reader(file, small_attributes());
  ASSERT_EQ(reader.open(OpenMode::kUpdate), kOk);
  std::vector<std::string> events;
  std::string area;
  for (int tries = 0; tries < 1000000; ++tries) {
    area = record(0, 0);
    const Status st = reader.read(area);
    if (st == kLocked) {
      if (events.empty() || events.back() != "99") events.push_back("99");
      flush_point();
      usleep(50);  // the store system's wait for a held record
      continue;
    }
    ASSERT_EQ(st, kOk);
    events.push_back("read");
    break;
  }
  EXPECT_EQ(area.substr(10), announced) << "the content the writer had changed";
  reader.release();
  w.tell('s');
  events.push_back(w.line());
  EXPECT_EQ(events, (std::vector<std::string>{"99", "read", "done"}));
  EXPECT_EQ(w.wait(), 0);
}

}  // namespace
}  // namespace qir::records
