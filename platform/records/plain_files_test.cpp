/*
 * Checks line-sequential and byte files against the bytes they leave on disk or read from it:
 * lines written whole and read back, the statuses of opening a missing or already open file, reads
 * across large buffers, and fixed-length records cut, padded or short.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/records/byte_file.h"
#include "platform/records/line_file.h"
#include "platform/records/test_support.h"
#include "platform/testing.h"

namespace qir::records {
namespace {

using testing::TempDir;

using platform::testing::read_file;
using platform::testing::write_file;

TEST(LineFile, WritesRecordsWholeWithTrailingBlanks) {
  TempDir dir;
  LineFile f(dir / "log.txt");
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  ASSERT_EQ(f.write("ABC   "), kOk);
  ASSERT_EQ(f.write(""), kOk);
  ASSERT_EQ(f.close(), kOk);
  // Each record ends with a line feed, its trailing blanks kept, and an empty record still gives
  // an empty line.
  EXPECT_EQ(read_file(dir / "log.txt"), "ABC   \n\n");
}

TEST(LineFile, ReadDropsTheCarriageReturnBeforeTheLineFeed) {
  TempDir dir;
  write_file(dir / "in.txt", "one\r\ntwo  \n\rthree\r\nlast");
  LineFile f(dir / "in.txt");
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::vector<std::string> lines;
  std::string line;
  while (f.read(line) == kOk) lines.push_back(line);
  EXPECT_EQ(f.status(), kEnd);
  // Only a carriage return just before a line feed is dropped: the one after "two  \n" begins the
  // next line and stays, and the last line needs no line feed.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two  ", "\rthree", "last"}));
}

TEST(LineFile, ExtendOfAMissingFileGives35AndASecondOpen41) {
  TempDir dir;
  LineFile f(dir / "LOGCRM.txt");
  EXPECT_EQ(f.open(OpenMode::kExtend), kFileMissing);
  EXPECT_EQ(f.open(OpenMode::kInput), kFileMissing);
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  ASSERT_EQ(f.write("first"), kOk);
  // The refused open leaves the file open for output, so "second" follows "first" in the same
  // file.
  EXPECT_EQ(f.open(OpenMode::kExtend), kAlreadyOpen);  // still open for output, nothing lost
  ASSERT_EQ(f.write("second"), kOk);
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(OpenMode::kExtend), kOk);
  ASSERT_EQ(f.write("third"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(read_file(dir / "LOGCRM.txt"), "first\nsecond\nthird\n");
}

TEST(ByteFile, ReadsOneByteAtATimeAcrossTheBuffer) {
  TempDir dir;
  std::string data(200000, 'x');
  data[0] = '\0';
  // Byte 131071 is the last of the file's second 64 KiB; the zero byte and this line feed must
  // come back as any other byte.
  data[131071] = '\n';
  write_file(dir / "ARQRES.TXT", data);
  ByteFile f(dir / "ARQRES.TXT");
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string got;
  char c;
  while (f.read(c) == kOk) got += c;
  EXPECT_EQ(f.status(), kEnd);
  EXPECT_EQ(got, data);
}

// Bytes taken many at a time, mixed with single bytes, come as single reads would
// give them: across the buffer's refills, fewer at the end, then "10" with none.
TEST(ByteFile, ManyBytesAtOnceAsOneAtATimeWouldGiveThem) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7 % 256);
  write_file(dir / "ARQRES.TXT", data);
  ByteFile f(dir / "ARQRES.TXT");
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string got;
  char c;
  // n runs 0, 337, 10784, 54637 and on below 70001, so reads of no bytes, a few, and tens of
  // thousands all occur.
  for (std::size_t n = 0; got.size() < data.size(); n = (n * 31 + 337) % 70001) {
    const std::size_t before = got.size();
    ASSERT_EQ(f.read_bytes(n, got), kOk) << "at " << before;
    ASSERT_EQ(got.size(), std::min(data.size(), before + n));
    // A single read after each many-byte read checks that both take from one position.
    if (f.read(c) == kOk) got += c;
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(f.read_bytes(5, got), kEnd);
  EXPECT_EQ(f.status(), kEnd);
  EXPECT_EQ(got, data);
}

TEST(ByteFile, FixedRecordsWithAShortLastOne) {
  TempDir dir;
  ByteFile out(dir / "f.dat", 4);
  ASSERT_EQ(out.open(OpenMode::kOutput), kOk);
  ASSERT_EQ(out.write("ABCDEF"), kOk);  // cut to the record length
  ASSERT_EQ(out.write("GH"), kOk);      // padded with blanks
  ASSERT_EQ(out.close(), kOk);
  EXPECT_EQ(read_file(dir / "f.dat"), "ABCDGH  ");
  write_file(dir / "f.dat", "ABCDGH");
  ByteFile in(dir / "f.dat", 4);
  ASSERT_EQ(in.open(OpenMode::kInput), kOk);
  std::string area;
  ASSERT_EQ(in.read(area), kOk);
  EXPECT_EQ(area, "ABCD");
  // The short record overwrites only the start of the area: "GH" over "ABCD" leaves "GHCD".
  EXPECT_EQ(in.read(area), kShortRecord);
  EXPECT_EQ(area, "GHCD");
  EXPECT_EQ(in.read(area), kEnd);
  EXPECT_EQ(in.open(OpenMode::kInput), kAlreadyOpen);
}

}  // namespace
}  // namespace qir::records
