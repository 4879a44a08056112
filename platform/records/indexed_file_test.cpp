/*
 * Tests of IndexedFile against the contract in its header. Each test builds the one data file in
 * the fixture's temporary folder with make(), opens it in a mode, and checks statuses, record
 * contents and key order, reading whole walks through walk(). As the tests use them, records are
 * 20 bytes whose first 4 bytes are the unique prime key; alternate key 1 takes duplicates and
 * alternate key 2 is unique. Some tests run a child process, either a function or the vnl tool's
 * put command fed one record line, to check what this process sees of another program's changes
 * and of a file closed, removed or made again meanwhile.
 */
#include "platform/records/indexed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

class IndexedFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "TESTE.VNL"; }

  // A file made in output mode holding `records`, then closed.
  void make(const std::vector<std::string>& records) {
    // Output mode creates the file or empties it, so calling make() on an existing file replaces
    // all its records. A failing ASSERT here returns from make() only, not from the calling test.
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    for (const auto& r : records) ASSERT_EQ(f.write(r), kOk) << r;
    ASSERT_EQ(f.close(), kOk);
  }

  // Every record in the order of `key`, from the start.
  std::vector<std::string> walk(IndexedFile& f, int key) {
    std::string area(20, '\0');
    std::vector<std::string> out;
    // Starts at the lowest key of `key`, then reads until read_next() stops.
    EXPECT_EQ(f.start(area, key), kOk);
    while (f.read_next(area) == kOk) out.push_back(area);
    // status() repeats the read_next() that ended the loop; only "10" shows that the walk reached
    // the end rather than stopping on an error such as "99".
    EXPECT_EQ(f.status(), kEnd);
    return out;
  }

  TempDir dir_;
};

TEST_F(IndexedFileTest, MissingFileGives35ExceptToOutput) {
  // Each of these modes must report "35" and must also leave no file behind, checked on every
  // pass.
  for (OpenMode m : {OpenMode::kInput, OpenMode::kUpdate, OpenMode::kExtend}) {
    IndexedFile f(file(), small_attributes());
    EXPECT_EQ(f.open(m), kFileMissing);
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
  IndexedFile f(file(), small_attributes());
  EXPECT_EQ(f.open(OpenMode::kOutput), kOk);
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(IndexedFileTest, SecondOpenGives41AndLeavesTheFileAsItWas) {
  make({small_record("0001", "AAA", "X01")});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area = small_record("0001", "", "");
  // "41" leaves the open for input untouched: the read below still finds the record, so output
  // mode's emptying never ran.
  EXPECT_EQ(f.open(OpenMode::kOutput), kAlreadyOpen);
  EXPECT_EQ(f.read(area), kOk);  // still open for input, not emptied
  EXPECT_EQ(area, small_record("0001", "AAA", "X01"));
  EXPECT_EQ(f.close(), kOk);
  // The second close finds nothing open and gives "42".
  EXPECT_EQ(f.close(), kNotOpen);
}

TEST_F(IndexedFileTest, OutputEmptiesAnExistingFile) {
  make({small_record("0001", "AAA", "X01")});
  // The same attributes, no records: output mode empties the file that the previous make() filled.
  make({});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area(20, ' ');
  // No start is needed: after an open, read_next() walks the prime key from its first record, and
  // here it finds none.
  EXPECT_EQ(f.read_next(area), kEnd);
}

TEST_F(IndexedFileTest, StatusTable) {
  make({small_record("0001", "AAA", "X01", "one"), small_record("0002", "BBB", "X02", "two")});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  struct Case {
    const char* what;
    // Only captureless lambdas convert to this plain function pointer, so every case below must
    // capture nothing.
    Status (*op)(IndexedFile&);
    Status want;
  };
  // The cases run in order on one open file, and later ones rely on earlier ones. "write duplicate
  // allowed" passes because key 1 takes duplicates (AAA twice). "rewrite keeping its own unique
  // alternate" shows that a rewrite never collides with its own X01. "write the erased unique
  // alternate again" passes only because "erase" freed X02 when it removed 0002. The last case
  // shows that a failed start leaves no position to read from.
  const Case cases[] = {
      {"read missing key", [](IndexedFile& f) { std::string a = small_record("0009", "", ""); return f.read(a); }, kNotFound},
      {"write taken prime key", [](IndexedFile& f) { return f.write(small_record("0001", "ZZZ", "X99")); }, kDuplicateKey},
      {"write taken unique alternate", [](IndexedFile& f) { return f.write(small_record("0003", "ZZZ", "X02")); }, kDuplicateKey},
      {"write duplicate allowed", [](IndexedFile& f) { return f.write(small_record("0003", "AAA", "X03")); }, kOk},
      {"rewrite missing key", [](IndexedFile& f) { return f.rewrite(small_record("0008", "AAA", "X08")); }, kNotFound},
      {"rewrite to a taken unique alternate", [](IndexedFile& f) { return f.rewrite(small_record("0001", "AAA", "X02")); }, kDuplicateKey},
      {"rewrite keeping its own unique alternate", [](IndexedFile& f) { return f.rewrite(small_record("0001", "CCC", "X01", "new")); }, kOk},
      {"erase missing key", [](IndexedFile& f) { return f.erase(small_record("0007", "", "")); }, kNotFound},
      {"erase", [](IndexedFile& f) { return f.erase(small_record("0002", "", "")); }, kOk},
      {"write the erased unique alternate again", [](IndexedFile& f) { return f.write(small_record("0004", "DDD", "X02")); }, kOk},
      {"start past the end", [](IndexedFile& f) { return f.start(small_record("9999", "", ""), 0); }, kNotFound},
      {"read next after a failed start", [](IndexedFile& f) { std::string a(20, ' '); return f.read_next(a); }, kNoPosition},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(f), c.want) << c.what;

  std::string area = small_record("0001", "", "");
  // Still open and positioned after the table: this read checks that the rewrite with "new"
  // reached 0001.
  ASSERT_EQ(f.read(area), kOk);
  EXPECT_EQ(area, small_record("0001", "CCC", "X01", "new"));
  area = small_record("    ", "   ", "X02");
  // A read by key 2 takes only that key's bytes (X02) from the area and ignores the blank prime
  // key; it finds 0004, written after 0002 was erased.
  ASSERT_EQ(f.read(area, 2), kOk);
  EXPECT_EQ(area.substr(0, 4), "0004");
}

TEST_F(IndexedFileTest, ModesRefuseWhatTheyDoNotAllow) {
  make({small_record("0001", "AAA", "X01")});
  std::string area = small_record("0001", "", "");
  IndexedFile in(file(), small_attributes());
  ASSERT_EQ(in.open(OpenMode::kInput), kOk);
  // Each refusal has a status of its own: input mode refuses write() and rewrite() with different
  // ones.
  EXPECT_EQ(in.write(small_record("0005", "A", "B")), kNotOpenOutput);
  EXPECT_EQ(in.rewrite(small_record("0001", "A", "B")), kNotOpenUpdate);
  in.close();
  IndexedFile ext(file(), small_attributes());
  ASSERT_EQ(ext.open(OpenMode::kExtend), kOk);
  // Extend mode only adds records: a read is refused.
  EXPECT_EQ(ext.read(area), kNotOpenInput);
  EXPECT_EQ(ext.write(small_record("0005", "AAA", "X05")), kOk);
  EXPECT_EQ(ext.close(), kOk);
  IndexedFile closed(file(), small_attributes());
  // An object that was never opened reports the read refusal here, not "42".
  EXPECT_EQ(closed.read(area), kNotOpenInput);
}

TEST_F(IndexedFileTest, FailedReadLeavesTheAreaAsItWas) {
  make({small_record("0001", "AAA", "X01")});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area = small_record("0002", "QQQ", "RRR", "mine");
  const std::string before = area;
  EXPECT_EQ(f.read(area), kNotFound);
  // The whole area is unchanged, including bytes outside the key such as "mine".
  EXPECT_EQ(area, before);
}

TEST_F(IndexedFileTest, KeysInUnsignedByteOrder) {
  // The explicit length is needed because the constructor from a plain C string would stop at the
  // first NUL and give an empty string.
  const std::string nul("\0\0\0\0", 4);
  // Split into two literals because a hex escape keeps reading hex digits, and "\xE9AAA" would
  // take the A's into the escape.
  const std::string high("\xE9" "AAA");
  make({small_record("1000", "AAA", "X01"), small_record(high, "AAA", "X02"), small_record("    ", "AAA", "X03"),
        small_record(nul, "AAA", "X04"), small_record("0999", "AAA", "X05")});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::vector<std::string> keys;
  for (const auto& r : walk(f, 0)) keys.push_back(r.substr(0, 4));
  // In unsigned byte order, 0x00 comes before blank (0x20), blank before the digits, and the
  // digits before 0xE9; a signed comparison would put 0xE9 first.
  EXPECT_EQ(keys, (std::vector<std::string>{nul, "    ", "0999", "1000", high}));

  // START with a partial key: the first record not less than it.
  std::string area = small_record("09", "", "");
  // Only the first 2 key bytes, "09", are compared: NUL, blanks and nothing else lie below, so the
  // first key not less than them is "0999".
  ASSERT_EQ(f.start(area, 0, 2), kOk);
  ASSERT_EQ(f.read_next(area), kOk);
  EXPECT_EQ(area.substr(0, 4), "0999");
}

TEST_F(IndexedFileTest, DuplicatesComeInTheOrderTheyWereWritten) {
  make({small_record("0005", "DUP", "X01"), small_record("0001", "DUP", "X02"), small_record("0003", "AAA", "X03"),
        small_record("0004", "DUP", "X04")});
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  // A rewrite that keeps the alternate key keeps its place; one that changes it goes last.
  ASSERT_EQ(f.rewrite(small_record("0005", "DUP", "X01", "kept")), kOk);
  // Changing 0003's key 1 from AAA to DUP places it after every DUP written before, while 0005
  // keeps its first place because its rewrite kept DUP.
  ASSERT_EQ(f.rewrite(small_record("0003", "DUP", "X03", "moved")), kOk);
  std::vector<std::string> keys;
  for (const auto& r : walk(f, 1)) keys.push_back(r.substr(0, 4));
  // Order along key 1: all four now carry DUP, in the order written (0005, 0001, 0004), with the
  // moved 0003 last.
  EXPECT_EQ(keys, (std::vector<std::string>{"0005", "0001", "0004", "0003"}));

  std::string area = small_record("    ", "DUP", "");
  ASSERT_EQ(f.read(area, 1), kOk);  // by a key with duplicates: the first one written
  EXPECT_EQ(area.substr(0, 4), "0005");
  // 0005 is last in prime order, so finding 0001 here shows that read_next() continues in the
  // order of the key of the last read, key 1.
  ASSERT_EQ(f.read_next(area), kOk);  // and on in that key's order
  EXPECT_EQ(area.substr(0, 4), "0001");
}

TEST_F(IndexedFileTest, ReadNextSeesChangesMadeSinceTheLastRead) {
  make({small_record("0001", "AAA", "X01"), small_record("0005", "AAA", "X05")});
  IndexedFile reader(file(), small_attributes());
  IndexedFile writer(file(), small_attributes());
  ASSERT_EQ(reader.open(OpenMode::kInput), kOk);
  ASSERT_EQ(writer.open(OpenMode::kUpdate), kOk);
  std::string area(20, ' ');
  ASSERT_EQ(reader.read_next(area), kOk);
  ASSERT_EQ(writer.write(small_record("0003", "AAA", "X03")), kOk);
  ASSERT_EQ(writer.erase(small_record("0005", "", "")), kOk);
  flush_point();
  // The reader's position is a key, not a copy of the file: 0003, written after 0001 was read,
  // comes next, and the erased 0005 never appears.
  ASSERT_EQ(reader.read_next(area), kOk);
  EXPECT_EQ(area.substr(0, 4), "0003");
  EXPECT_EQ(reader.read_next(area), kEnd);
}

TEST_F(IndexedFileTest, ReadNextSeesAnotherProgramsChangesAtOnce) {
  make({small_record("0001", "AAA", "X01"), small_record("0009", "AAA", "X09")});
  IndexedFile reader(file(), small_attributes());
  ASSERT_EQ(reader.open(OpenMode::kInput), kOk);
  std::string area(20, ' ');
  ASSERT_EQ(reader.read_next(area), kOk);
  testing::Child put({testing::vnl_path(), "put", file().string()});
  // put reads the record as a line on its input; close_input() ends that input so put can finish,
  // and the test requires wait() to give 0.
  for (char c : small_record("0005", "BBB", "X05") + "\n") put.tell(c);
  put.close_input();
  ASSERT_EQ(put.wait(), 0);
  // The reader was neither reopened nor restarted, yet it sees 0005, committed by the other
  // process, between 0001 and 0009.
  ASSERT_EQ(reader.read_next(area), kOk);
  EXPECT_EQ(area.substr(0, 4), "0005");
}

// START stands on the first record from its key; a change made between it and the
// READ NEXT (by this process, or committed by another program) is what READ NEXT sees.
TEST_F(IndexedFileTest, ReadNextAfterStartSeesChangesMadeSinceTheStart) {
  const std::vector<std::string> changers = {"this process", "another program"};
  for (const std::string& by : changers) {
    SCOPED_TRACE(by);
    make({small_record("0001", "AAA", "X01"), small_record("0009", "AAA", "X09")});
    IndexedFile reader(file(), small_attributes());
    ASSERT_EQ(reader.open(OpenMode::kInput), kOk);
    std::string area = small_record("0002", "", "");
    // "0002" is not a key; the first key not less than it is 0009.
    ASSERT_EQ(reader.start(area), kOk);  // stands on 0009
    if (by == "this process") {
      IndexedFile writer(file(), small_attributes());
      ASSERT_EQ(writer.open(OpenMode::kExtend), kOk);
      ASSERT_EQ(writer.write(small_record("0005", "BBB", "X05")), kOk);
      // The close commits the writer's group before the reader's next read.
      ASSERT_EQ(writer.close(), kOk);
    } else {
      testing::Child put({testing::vnl_path(), "put", file().string()});
      for (char c : small_record("0005", "BBB", "X05") + "\n") put.tell(c);
      put.close_input();
      ASSERT_EQ(put.wait(), 0);
    }
    // start() fixed a key position, not a record, so 0005, added after it, comes before the 0009
    // that start() found.
    ASSERT_EQ(reader.read_next(area), kOk);
    EXPECT_EQ(area, small_record("0005", "BBB", "X05"));
    ASSERT_EQ(reader.read_next(area), kOk);
    EXPECT_EQ(area.substr(0, 4), "0009");
    EXPECT_EQ(reader.read_next(area), kEnd);
    // Unchanged since the START: the record it found comes first, then the next.
    area = small_record("0002", "", "");
    ASSERT_EQ(reader.start(area), kOk);
    ASSERT_EQ(reader.read_next(area), kOk);
    EXPECT_EQ(area.substr(0, 4), "0005");
    ASSERT_EQ(reader.read_next(area), kOk);
    EXPECT_EQ(area.substr(0, 4), "0009");
    ASSERT_EQ(reader.close(), kOk);
  }
}

TEST_F(IndexedFileTest, ReadsOfTheSameProcessSeeItsPendingChanges) {
  make({small_record("0001", "AAA", "X01")});
  IndexedFile writer(file(), small_attributes());
  IndexedFile reader(file(), small_attributes());
  ASSERT_EQ(writer.open(OpenMode::kExtend), kOk);
  ASSERT_EQ(reader.open(OpenMode::kInput), kOk);
  ASSERT_EQ(writer.write(small_record("0002", "BBB", "X02", "pending")), kOk);
  std::string area = small_record("0002", "", "");
  // No flush or close since the write: another open file of the same process sees the pending
  // record, by its prime key and by key 1 (BBB).
  ASSERT_EQ(reader.read(area), kOk);
  EXPECT_EQ(area, small_record("0002", "BBB", "X02", "pending"));
  area = small_record("    ", "BBB", "");
  ASSERT_EQ(reader.read(area, 1), kOk);
  EXPECT_EQ(area.substr(0, 4), "0002");
}

// A read in the pending group, other work on the file, then the change of the record
// read: the change reaches that record, whatever the work between moved, and the
// others stay as the work left them.
TEST_F(IndexedFileTest, AChangeAfterOtherWorkInTheGroupChangesTheRecordReadBefore) {
  const std::vector<std::string> start = {small_record("0001", "AAA", "X01", "one"),
                                          small_record("0002", "BBB", "X02", "two"),
                                          small_record("0003", "AAA", "X03", "three"),
                                          small_record("0004", "CCC", "X04", "four")};
  struct Case {
    const char* between;
    std::function<void(IndexedFile& f, IndexedFile& other)> work;
    std::vector<std::string> others;  // the file's other records afterwards
  };
  // `others` lists what the file must hold besides 0001 afterwards. In every case 0004 keeps
  // "grouped", the rewrite that began the group.
  const std::vector<Case> cases = {
      {"nothing", [](IndexedFile&, IndexedFile&) {}, {start[1], start[2], small_record("0004", "CCC", "X04", "grouped")}},
      {"another open file reads a record",
       [](IndexedFile&, IndexedFile& other) {
         std::string area = small_record("0002", "", "");
         EXPECT_EQ(other.read(area), kOk);
         EXPECT_EQ(other.release(), kOk);
       },
       {start[1], start[2], small_record("0004", "CCC", "X04", "grouped")}},
      {"this file writes a record",
       [](IndexedFile& f, IndexedFile&) { EXPECT_EQ(f.write(small_record("0000", "AAA", "X00", "zero")), kOk); },
       {small_record("0000", "AAA", "X00", "zero"), start[1], start[2],
        small_record("0004", "CCC", "X04", "grouped")}},
      {"another open file erases the record after it",
       [](IndexedFile&, IndexedFile& other) { EXPECT_EQ(other.erase(small_record("0002", "", "")), kOk); },
       {start[2], small_record("0004", "CCC", "X04", "grouped")}},
      {"another open file rewrites a record longer",
       [](IndexedFile&, IndexedFile& other) {
         std::string area = small_record("0002", "", "");
         EXPECT_EQ(other.read(area), kOk);
         EXPECT_EQ(other.rewrite(small_record("0002", "BBB", "X02", "2x2x2x2x2x")), kOk);
       },
       {small_record("0002", "BBB", "X02", "2x2x2x2x2x"), start[2], small_record("0004", "CCC", "X04", "grouped")}},
      {"this file reads another record by an alternate key",
       [](IndexedFile& f, IndexedFile&) {
         std::string area = small_record("    ", "   ", "X03");
         EXPECT_EQ(f.read(area, 2), kOk);
       },
       {start[1], start[2], small_record("0004", "CCC", "X04", "grouped")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    make(start);
    IndexedFile f(file(), small_attributes()), other(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
    ASSERT_EQ(other.open(OpenMode::kUpdate), kOk);
    std::string area = small_record("0004", "", "");
    // The group begins with 0004's rewrite. 0001 is read in update mode next, and work() runs
    // between that read and 0001's rewrite.
    ASSERT_EQ(f.read(area), kOk);
    ASSERT_EQ(f.rewrite(small_record("0004", "CCC", "X04", "grouped")), kOk);  // the group begins
    area = small_record("0001", "", "");
    ASSERT_EQ(f.read(area), kOk);
    c.work(f, other);
    // In the last case f's latest read is 0003 by key 2; the rewrite still names 0001 by the prime
    // key in its area.
    ASSERT_EQ(f.rewrite(small_record("0001", "AAA", "X01", "changed")), kOk);
    ASSERT_EQ(other.close(), kOk);
    ASSERT_EQ(f.close(), kOk);
    IndexedFile check(file(), small_attributes());
    ASSERT_EQ(check.open(OpenMode::kInput), kOk);
    std::vector<std::string> want = {small_record("0001", "AAA", "X01", "changed")};
    want.insert(want.end(), c.others.begin(), c.others.end());
    // Each record begins with its distinct 4-digit prime key, so sorting whole records gives the
    // prime-key order that walk() returns.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(walk(check, 0), want);
    area = small_record("    ", "   ", "X01");
    // The key 2 index must also lead to the changed 0001, not to an older copy.
    EXPECT_EQ(check.read(area, 2), kOk);
    EXPECT_EQ(area, small_record("0001", "AAA", "X01", "changed"));
  }
}

TEST_F(IndexedFileTest, RecordsPersistAcrossCloseAndReopen) {
  make({small_record("0002", "BBB", "X02", "two"), small_record("0001", "AAA", "X01", "one")});
  {
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kExtend), kOk);
    ASSERT_EQ(f.write(small_record("0003", "AAA", "X03", "three")), kOk);
  }  // closed by its destructor
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  EXPECT_EQ(walk(f, 0), (std::vector<std::string>{small_record("0001", "AAA", "X01", "one"),
                                                  small_record("0002", "BBB", "X02", "two"),
                                                  small_record("0003", "AAA", "X03", "three")}));
  Attributes stored;
  // The attributes stored at the file's making read back equal to those given.
  ASSERT_EQ(read_attributes(file(), stored), kOk);
  EXPECT_EQ(stored, small_attributes());
}

TEST_F(IndexedFileTest, OtherAttributesGive39AndChangeNothing) {
  make({small_record("0001", "AAA", "X01")});
  const auto size_before = std::filesystem::file_size(file());
  Attributes longer = small_attributes();
  // One attribute changes per copy: record length, prime key length, alternate keys dropped,
  // duplicates turned off.
  longer.record_length = 21;
  Attributes other_key = small_attributes();
  other_key.prime.len = 3;
  Attributes no_alternates = small_attributes();
  no_alternates.alternates.clear();
  Attributes unique_instead = small_attributes();
  unique_instead.alternates[0].duplicates = false;
  for (const Attributes& a : {longer, other_key, no_alternates, unique_instead}) {
    for (OpenMode m : {OpenMode::kInput, OpenMode::kUpdate, OpenMode::kOutput, OpenMode::kExtend}) {
      IndexedFile f(file(), a);
      // Output mode too reports "39" instead of emptying a file of other attributes.
      EXPECT_EQ(f.open(m), kAttributes);
      EXPECT_FALSE(f.is_open());
    }
  }
  // The size checks that nothing was written, and the read after it that the record survives.
  EXPECT_EQ(std::filesystem::file_size(file()), size_before);
  IndexedFile f(file(), small_attributes());
  ASSERT_EQ(f.open(OpenMode::kInput), kOk);
  std::string area = small_record("0001", "", "");
  EXPECT_EQ(f.read(area), kOk);
}

// A file closed and opened again in this process shows the file at its path as of its
// latest commit, whatever another program did to it in between: this process keeps
// its mapping of a closed file for the next opening, and must never show an older
// state or another file through it.
TEST_F(IndexedFileTest, AFileOpenedAgainShowsWhatAnotherProgramDidMeanwhile) {
  // Record length 30, prime key in bytes 1 to 4, no alternate keys: a file that the small
  // attributes cannot open.
  const Attributes other{30, Key{1, 4}, {}};
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // run by another process
    Status open;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"a record rewritten",
       [&] {
         IndexedFile f(file(), small_attributes());
         std::string area = small_record("0001", "", "");
         // _exit ends the child at once with 1 and runs no exit handlers; the parent requires 0
         // from wait(), so any failing step here fails the case.
         if (!f.open(OpenMode::kUpdate).ok() || !f.read(area).ok()) _exit(1);
         if (!f.rewrite(small_record("0001", "AAA", "X01", "NEW")).ok() || !f.close().ok()) _exit(1);
       },
       kOk,
       {small_record("0001", "AAA", "X01", "NEW"), small_record("0002", "BBB", "X02")}},
      {"the file removed and made again with other records",
       [&] {
         std::filesystem::remove(file());
         make({small_record("0003", "CCC", "X03")});
       },
       kOk,
       {small_record("0003", "CCC", "X03")}},
      {"the file removed and made again with other attributes",
       [&] {
         std::filesystem::remove(file());
         IndexedFile f(file(), other);
         if (!f.open(OpenMode::kOutput).ok() || !f.close().ok()) _exit(1);
       },
       kAttributes,
       {}},
      {"the file cut short in place: no record file any more",
       [&] { std::ofstream(file(), std::ios::binary | std::ios::trunc) << "not a record file"; }, kAttributes, {}},
      {"the file removed", [&] { std::filesystem::remove(file()); }, kFileMissing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first keeps make() from meeting a file of other attributes left by the
    // previous case, which would report "39".
    std::filesystem::remove(file());
    make({small_record("0001", "AAA", "X01"), small_record("0002", "BBB", "X02")});
    {
      // Opening and closing the file here makes this process keep its mapping of the closed file
      // before the other program acts.
      IndexedFile f(file(), small_attributes());
      ASSERT_EQ(f.open(OpenMode::kInput), kOk);
      EXPECT_EQ(walk(f, 0).size(), 2u);
      ASSERT_EQ(f.close(), kOk);
    }
    testing::Child other_program([&](int, int) {
      c.meanwhile();
      return 0;
    });
    ASSERT_EQ(other_program.wait(), 0);
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kInput), c.open);
    if (c.open == kOk) {
      EXPECT_EQ(walk(f, 0), c.records);
      // A walk by key 1 too, so that the alternate index must also show the new state.
      EXPECT_EQ(walk(f, 1), c.records);
      ASSERT_EQ(f.close(), kOk);
    }
  }
}

// A closed file that another program removes is no longer mapped in this process after
// its next flush point: the room it took on the disk is given back.
TEST_F(IndexedFileTest, AClosedFileRemovedByAnotherProgramLeavesThisProcessAtTheNextFlushPoint) {
  make({small_record("0001", "AAA", "X01")});
  {
    IndexedFile f(file(), small_attributes());
    ASSERT_EQ(f.open(OpenMode::kInput), kOk);
    EXPECT_EQ(walk(f, 0).size(), 1u);
    ASSERT_EQ(f.close(), kOk);
  }
  auto mapped = [&] {
    std::ifstream maps("/proc/self/maps");
    // On Linux, a mapped file that has been removed still appears in this list under its path with
    // " (deleted)" after it, so a match means it is still mapped.
    for (std::string line; std::getline(maps, line);)
      if (line.find(file().string()) != std::string::npos) return true;
    return false;
  };
  testing::Child other_program([&](int, int) { return std::filesystem::remove(file()) ? 0 : 1; });
  ASSERT_EQ(other_program.wait(), 0);
  // It is this flush point that must drop the mapping of the removed closed file.
  ASSERT_EQ(flush_point(), kOk);
  EXPECT_FALSE(mapped());
  IndexedFile f(file(), small_attributes());
  // With the mapping gone, a new open finds no file and reports "35".
  EXPECT_EQ(f.open(OpenMode::kInput), kFileMissing);
}

}  // namespace
}  // namespace qir::records
