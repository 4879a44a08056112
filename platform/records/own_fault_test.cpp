// A fault in this program's own code while a record file works (code of ours that an
// operation runs between the engine's calls, such as the hook before a commit) ends the
// program as any fault of ours does, with a core: it is never taken for a damaged file
// and turned into status "30", with the program going on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/records/indexed_file.h"
#include "platform/records/store.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

// A null pointer read in our own code.
bool read_nowhere() {
  volatile const int* nowhere = nullptr;
  return *nowhere == 0;
}

TEST(OwnFaultDeathTest, AFaultInOurCodeDuringAnOperationEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto file = dir / "F.VNL";
  {
    IndexedFile f(file, small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  EXPECT_DEATH(
      {
        IndexedFile f(file, small_attributes());
        if (!f.open(OpenMode::kUpdate).ok()) std::exit(3);
        if (!f.write(small_record("0001", "AAA", "X01")).ok()) std::exit(4);
        Store::set_group_age(std::chrono::milliseconds(0));  // the next operation commits the group
        set_before_commit(read_nowhere);
        std::string area = small_record("0001", "", "");
        const Status st = f.read(area);
        std::fprintf(stderr, "the read went on with status %s\n", std::string(st.str()).c_str());
        std::exit(0);
      },
      "");
}

}  // namespace
}  // namespace qir::records
