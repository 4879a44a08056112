// The check before a file's first change: every file that the record files write is
// sound at every stage of its life, and each damage that a change would trust, or
// spread, is named with its table and page.
#include "platform/records/write_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "platform/records/indexed_file.h"
#include "platform/records/page_damage.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

namespace fs = std::filesystem;
using testing::EnginePages;
using testing::TempDir;

// 200-byte records: a 6-digit prime key, a 40-byte alternate key with duplicates, a
// 6-byte unique one.
Attributes wide_attributes() { return Attributes{200, Key{1, 6}, {Key{7, 40, true}, Key{47, 6, false}}}; }

std::string wide_record(int key, int group, int unique) {
  std::string r = fmt::format("{:06}{:<40}{:06}", key, fmt::format("GRUPO {}", group), unique);
  r += fmt::format("{:<148}", fmt::format("data of {}", key));
  return r;
}

std::string checked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open";
  std::string fault = write_check(fd);
  ::close(fd);
  return fault;
}

// `records` records written in random key order, in one open.
void fill(const fs::path& file, int records, std::uint32_t seed = 1) {
  std::vector<int> keys(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) keys[static_cast<std::size_t>(i)] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  IndexedFile f(file, wide_attributes());
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  for (int k : keys) ASSERT_EQ(f.write(wide_record(k, k % 13, k)), kOk);
  ASSERT_EQ(f.close(), kOk);
}

// Every record from `from` to `to` (by `step`) changed by `change`, in one open.
void each_record(const fs::path& file, int from, int to, int step,
                 const std::function<Status(IndexedFile&, std::string&, int)>& change) {
  IndexedFile f(file, wide_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  for (int k = from; k < to; k += step) {
    std::string area = wide_record(k, 0, 0);
    ASSERT_EQ(f.read(area), kOk) << k;
    ASSERT_EQ(change(f, area, k), kOk) << k;
  }
  ASSERT_EQ(f.close(), kOk);
}

// The record files' own files pass at every stage: new and empty, filled, every record
// rewritten with new keys (in groups that free thousands of pages: lists in overflow
// pages), half of them erased, every one erased, filled again.
TEST(WriteCheck, EveryStageOfAFileThatTheRecordFilesWrotePasses) {
  TempDir dir;
  const fs::path file = dir / "W.VNL";
  {
    IndexedFile f(file, wide_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  EXPECT_EQ(checked(file), "") << "new";
  fill(file, 20000);
  EXPECT_EQ(checked(file), "") << "filled";
  each_record(file, 0, 20000, 1, [](IndexedFile& f, std::string& area, int k) {
    area.replace(6, 40, fmt::format("{:<40}", fmt::format("OUTRO GRUPO {}", k % 7)));
    area.replace(46, 6, fmt::format("{:06}", 500000 + k));
    return f.rewrite(area);
  });
  EXPECT_EQ(checked(file), "") << "rewritten";
  EXPECT_GT(EnginePages(file).last_page(), 1000u);
  each_record(file, 0, 20000, 2, [](IndexedFile& f, std::string& area, int) { return f.erase(area); });
  EXPECT_EQ(checked(file), "") << "half erased";
  each_record(file, 1, 20000, 2, [](IndexedFile& f, std::string& area, int) { return f.erase(area); });
  EXPECT_EQ(checked(file), "") << "all erased";
  fill(file, 3000, 2);
  EXPECT_EQ(checked(file), "") << "filled again";
}

// The older meta page's transaction number made the newest, of its own parity (the
// engine would then read the older state, and every change since would be lost): it
// names fewer pages than the one it passes, as no commit leaves a file, and the file is
// named damaged, to a change and to a program that opens it (afresh: made by another
// program, which has ended).
TEST(WriteCheck, AnOlderStateMadeNewestIsNamed) {
  TempDir dir;
  const fs::path file = dir / "W.VNL";
  testing::Child maker([&](int, int) {
    fill(file, 3000);  // its last commit grew the file
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(maker.wait(), 0);
  ASSERT_EQ(checked(file), "");
  const EnginePages p(file);
  const std::uint64_t newest = p.field<std::uint64_t>(p.newer_meta() + EnginePages::kTxnid);
  ASSERT_LT(p.field<std::uint64_t>(p.older_meta() + 136), p.last_page());
  testing::overwrite_number<std::uint64_t>(file, p.older_meta() + EnginePages::kTxnid, newest + 1);
  const std::string fault = checked(file);
  EXPECT_EQ(fault.rfind("meta page ", 0), 0u) << fault;
  EXPECT_NE(fault.find("fewer pages"), std::string::npos) << fault;
  IndexedFile f(file, wide_attributes());
  EXPECT_EQ(f.open(OpenMode::kInput), kIoError);
  EXPECT_EQ(f.open_problem().kind, OpenProblem::Kind::kDamaged) << f.open_problem().text();
}

// Each damage that a change would trust or spread (page_damage.h), named; the file was
// sound before it.
class WriteCheckDamage : public ::testing::TestWithParam<testing::PageDamage> {};

TEST_P(WriteCheckDamage, IsNamed) {
  TempDir dir;
  const fs::path file = dir / "W.VNL";
  fill(file, 3000);
  // A second group frees pages: the free table has lists.
  each_record(file, 0, 3000, 3, [](IndexedFile& f, std::string& area, int) {
    area[100] = 'X';
    return f.rewrite(area);
  });
  ASSERT_EQ(checked(file), "");
  ASSERT_NE(EnginePages(file).free_root(), ~std::uint64_t{0});
  GetParam().apply(file);
  const std::string fault = checked(file);
  EXPECT_EQ(fault.rfind(GetParam().named, 0), 0u) << fault;
}

INSTANTIATE_TEST_SUITE_P(Damages, WriteCheckDamage, ::testing::ValuesIn(testing::page_damages()), [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
}  // namespace qir::records
