// A store file, a lock file beside it, or a line or byte file whose name holds no
// regular file (a named pipe, a folder, a socket, a device): every open reports "30" at
// once, never waits, and says which file is no regular file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "platform/records/byte_file.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/line_file.h"
#include "platform/records/test_support.h"
#include "platform/testing.h"

namespace qir::records {
namespace {

namespace fs = std::filesystem;
using platform::testing::kind_name;
using platform::testing::kOtherKinds;
using platform::testing::make_other_kind;
using platform::testing::OtherKind;
using platform::testing::run_bounded;
using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

constexpr int kBound = 60;  // seconds: an open that has not ended by then waits for ever

// A whole store file with a few records.
void make_file(const fs::path& file) {
  IndexedFile f(file, small_attributes());
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  for (const char* key : {"0001", "0002", "0003"}) ASSERT_EQ(f.write(small_record(key, "AAA", key + 1)), kOk);
  ASSERT_EQ(f.close(), kOk);
}

// Each file of a store file's set ("" the data file itself), replaced by each kind of
// thing that is no regular file: every open, the attributes' read and the check end at
// once with "30", naming the file.
TEST(OtherKind, AStoreFileOrItsLockFileThatIsNoRegularFileGives30AtOnce) {
  for (const char* suffix : {"", ".lck", "-lock"}) {
    for (const OtherKind kind : kOtherKinds) {
      SCOPED_TRACE(fmt::format("{} in place of D.VNL{}", kind_name(kind), suffix));
      TempDir dir;
      const fs::path file = dir / "D.VNL";
      make_file(file);
      fs::path other = file;
      other += suffix;
      fs::remove(other);
      ASSERT_TRUE(make_other_kind(other, kind));
      const std::string named = *suffix == '\0' ? "" : fmt::format("its lock file D.VNL{} is ", suffix);
      const std::string expected = named + "not a regular file (a folder, a pipe, a device or a socket)";
      const int ended = run_bounded(
          [&] {
            int wrong = 0;
            for (const OpenMode m : {OpenMode::kInput, OpenMode::kUpdate, OpenMode::kExtend, OpenMode::kOutput}) {
              IndexedFile f(file, small_attributes());
              const Status st = f.open(m);
              const OpenProblem& why = f.open_problem();
              if (!(st == kIoError) || why.kind != OpenProblem::Kind::kNotRegular || why.text() != expected) {
                ADD_FAILURE() << "open " << static_cast<int>(m) << ": " << st.str() << " " << why.text();
                ++wrong;
              }
            }
            Attributes a;
            OpenProblem why;
            if (!(read_attributes(file, a, why) == kIoError) || why.text() != expected) {
              ADD_FAILURE() << "attributes: " << why.text();
              ++wrong;
            }
            const FileCheck c = check_file(file);
            if (c.fault != "does not open (status 30): " + expected) {
              ADD_FAILURE() << "check: " << c.fault;
              ++wrong;
            }
            return wrong;
          },
          kBound);
      EXPECT_EQ(ended, 0) << (ended < 0 ? "an open waited" : "");
    }
  }
}

// A line-sequential or byte file (a reply, a work file) in whose place stands no
// regular file: every open reports "30" at once.
TEST(OtherKind, ALineOrByteFileThatIsNoRegularFileGives30AtOnce) {
  for (const OtherKind kind : kOtherKinds) {
    SCOPED_TRACE(kind_name(kind));
    TempDir dir;
    const fs::path file = dir / "ARQRES.TXT";
    ASSERT_TRUE(make_other_kind(file, kind));
    const int ended = run_bounded(
        [&] {
          int wrong = 0;
          for (const OpenMode m : {OpenMode::kInput, OpenMode::kOutput, OpenMode::kExtend}) {
            LineFile line(file);
            ByteFile bytes(file);
            const Status by_line = line.open(m), by_byte = bytes.open(m);
            if (!(by_line == kIoError) || !(by_byte == kIoError)) {
              ADD_FAILURE() << "open " << static_cast<int>(m) << ": " << by_line.str() << " " << by_byte.str();
              ++wrong;
            }
          }
          return wrong;
        },
        kBound);
    EXPECT_EQ(ended, 0) << (ended < 0 ? "an open waited" : "");
  }
}

}  // namespace
}  // namespace qir::records
