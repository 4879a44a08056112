// Locked updates between processes: two programs that each read a record with its
// lock, add one to a number in it and rewrite it, both at full speed, never lose a
// change of the other and never have the rewrite of a record they hold refused.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::Child;
using testing::TempDir;

// 30-byte records: prime key 1-6, a 9-digit counter at 7-15, then data.
const Attributes kAttributes{30, Key{1, 6}, {}};
constexpr const char* kKey = "000101";

std::string record_with(long counter) { return fmt::format("{}{:09d}{:<15}", kKey, counter, "STOCK"); }

long counter_of(const std::filesystem::path& file) {
  IndexedFile f(file, kAttributes);
  EXPECT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area = record_with(0);
  EXPECT_EQ(f.read(area), kOk);
  EXPECT_EQ(area.substr(15), fmt::format("{:<15}", "STOCK"));
  return std::stol(area.substr(6, 9));
}

struct Round {
  const char* what;
  long times;     // changes made by each of the two programs
  long pause_us;  // between each read and its rewrite
};

TEST(LockedUpdate, TwoProgramsBumpingOneRecordLoseNoChange) {
  const Round rounds[] = {
      {"no pause", 10000, 0},
      {"a pause between read and rewrite", 2000, 100},
  };
  for (const Round& r : rounds) {
    TempDir dir;
    const auto file = dir / "PRODUTO.VNL";
    {
      IndexedFile f(file, kAttributes);
      ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
      ASSERT_EQ(f.write(record_with(0)), kOk);
      ASSERT_EQ(f.write(fmt::format("{:06d}{:09d}{:<15}", 102, 0, "OTHER")), kOk);
    }
    std::vector<std::string> argv = {testing::vnl_path(), "bump",    file.string(), kKey,
                                     "--at",              "7:9",     "--times",     std::to_string(r.times),
                                     "--pause-us",        std::to_string(r.pause_us)};
    std::vector<std::unique_ptr<Child>> bumpers;
    for (int i = 0; i < 2; ++i) bumpers.push_back(std::make_unique<Child>(argv));
    const std::string done = fmt::format("bumped {} times, 0 refused", r.times);
    for (auto& b : bumpers) {
      const std::string said = b->line();
      EXPECT_EQ(said.substr(0, done.size()), done) << r.what << ": " << said;
      EXPECT_EQ(b->wait(), 0) << r.what;
    }
    EXPECT_EQ(counter_of(file), 2 * r.times) << r.what;
  }
}

}  // namespace
}  // namespace qir::records
