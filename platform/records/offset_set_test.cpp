// The set of lock bytes: every entry stays found through adds and removals in any
// order, colliding ones included, as an ordered set of the same entries says.
#include "platform/records/offset_set.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/records/lock_file.h"

namespace qir::records {
namespace {

TEST(OffsetSet, AgreesWithAnOrderedSetThroughAddsRemovalsAndGrowth) {
  // Offsets as records' keys give them, and a narrow range whose entries share homes.
  std::vector<std::uint64_t> pool;
  for (int k = 0; k < 3000; ++k) pool.push_back(lockfile::offset_of(std::to_string(100000 + k)));
  for (std::uint64_t k = 1; k <= 64; ++k) pool.push_back(k);
  std::uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  OffsetSet set;
  std::set<std::uint64_t> want;
  for (int step = 0; step < 200000; ++step) {
    const std::uint64_t v = pool[next() % pool.size()];
    switch (next() % 7) {
      case 0: case 1: case 2: ASSERT_EQ(set.insert(v), want.insert(v).second) << step; break;
      case 3: case 4: ASSERT_EQ(set.erase(v), want.erase(v) == 1) << step; break;
      case 5: ASSERT_EQ(set.contains(v), want.count(v) == 1) << step; break;
      default:
        if (next() % 2000 == 0) {
          set.clear();
          want.clear();
        }
    }
    ASSERT_EQ(set.size(), want.size());
  }
  std::set<std::uint64_t> seen;
  set.for_each([&](std::uint64_t v) { EXPECT_TRUE(seen.insert(v).second) << v; });
  EXPECT_EQ(seen, want);
  for (std::uint64_t v : pool) EXPECT_EQ(set.contains(v), want.count(v) == 1) << v;
}

}  // namespace
}  // namespace qir::records
