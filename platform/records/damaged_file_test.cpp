// A store file that comes back damaged (cut short by hand or by a broken copy, pages
// zeroed, bytes flipped) is opened, walked, read, changed and checked with a status at
// every step, never a signal; a file shorter than its last used page opens with "30"
// and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/page_damage.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::small_attributes;
using testing::small_record;
using testing::overwrite;
using testing::TempDir;

constexpr int kRecords = 900;
constexpr off_t kPage = 4096;

std::string key_of(int i) { return fmt::format("{:04}", i); }

// A file of some dozens of pages: records, both alternate keys, and their branch pages.
void make_file(const fs::path& file) {
  IndexedFile f(file, small_attributes());
  ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
  for (int i = 0; i < kRecords; ++i)
    ASSERT_EQ(f.write(small_record(key_of(i), fmt::format("{:03}", i % 7), fmt::format("{:03}", i), fmt::format("data{}", i))),
              kOk);
  ASSERT_EQ(f.close(), kOk);
}

off_t size_of(const fs::path& file) { return static_cast<off_t>(fs::file_size(file)); }

void cut_to(const fs::path& file, off_t size) { ASSERT_EQ(::truncate(file.c_str(), size), 0); }


// Every byte of the page `page` flipped.
void flip_page(const fs::path& file, off_t page) {
  std::string bytes = platform::testing::read_file(file).substr(static_cast<std::size_t>(page * kPage), kPage);
  for (char& c : bytes) c = static_cast<char>(~c);
  overwrite(file, page * kPage, bytes);
}

// Everything a program does with a store file, in a process of its own: opened for
// input (a walk to the end and reads by key), for update (a read with lock and a
// rewrite), and checked. It says the statuses it met; its exit code is 0 unless a
// signal ended it (128 + the signal).
std::string use_in_a_child(const fs::path& file, int& exit_code) {
  Child child([&](int, int out) {
    ::alarm(30);  // a step that never ends ends the child by SIGALRM
    std::string said;
    IndexedFile in(file, small_attributes());
    Status st = in.open(OpenMode::kInput);
    said += "open " + std::string(st.str());
    if (!st.ok()) said += " " + in.open_problem().text();
    if (st.ok()) {
      std::string area(20, ' ');
      st = in.start(area);
      int walked = 0;
      while (st.ok() && (st = in.read_next(area)).ok()) ++walked;
      said += fmt::format(", walk {} ended {}", walked, st.str());
      for (int i : {0, kRecords / 2, kRecords - 1}) {
        area = small_record(key_of(i), "", "");
        said += fmt::format(", read {}", in.read(area).str());
      }
      in.close();
    }
    IndexedFile up(file, small_attributes());
    if (up.open(OpenMode::kUpdate).ok()) {
      std::string area = small_record(key_of(1), "", "");
      if (up.read(area).ok()) said += fmt::format(", rewrite {}", up.rewrite(area).str());
      said += fmt::format(", close {}", up.close().str());
    }
    const FileCheck c = check_file(file);
    said += c.ok() ? ", check whole" : ", check: " + c.fault;
    Child::say(out, said);
    return 0;
  });
  const std::string said = child.line();
  exit_code = child.wait();
  return said;
}

struct Damage {
  const char* what;
  std::function<void(const fs::path&)> apply;
  const char* said = "open ";  // how what the child says begins
};

const char* const kShort = "open 30 damaged: the file holds ";

const Damage kDamages[] = {
    {"cut by one page", [](const fs::path& f) { cut_to(f, size_of(f) - kPage); }, kShort},
    {"cut to half its size", [](const fs::path& f) { cut_to(f, size_of(f) / 2 / kPage * kPage); }, kShort},
    {"cut in the middle of a page", [](const fs::path& f) { cut_to(f, size_of(f) - kPage - 100); }, kShort},
    {"cut to its two first pages and a half", [](const fs::path& f) { cut_to(f, 2 * kPage + kPage / 2); }},
    {"cut to one page", [](const fs::path& f) { cut_to(f, kPage); }},
    {"the last page zeroed", [](const fs::path& f) { overwrite(f, size_of(f) - kPage, std::string(kPage, '\0')); }},
    {"the pages after the first two zeroed",
     [](const fs::path& f) { overwrite(f, 2 * kPage, std::string(static_cast<std::size_t>(size_of(f) - 2 * kPage), '\0')); }},
    {"every byte of page 3 flipped", [](const fs::path& f) { flip_page(f, 3); }},
    {"every byte of the last page flipped", [](const fs::path& f) { flip_page(f, size_of(f) / kPage - 1); }},
    {"every byte of the first meta page flipped", [](const fs::path& f) { flip_page(f, 0); }},
    // A page's lower bound below the page head says fewer than no nodes: the engine's
    // search of that page reads outside the map (a fault), or, on a page flagged as one
    // of keys of a fixed size, never ends. The open's check names it.
    {"a leaf page's lower bound below the page head",
     [](const fs::path& f) {
       const testing::EnginePages p(f);
       testing::overwrite_number<std::uint16_t>(f, p.at(p.leaf(p.table_root("alt1"), 1)) + testing::EnginePages::kLower, 0);
     },
     "open 30 damaged: the table of alternate key 1 is damaged: page "},
    {"the records table's root page's lower bound below the page head, its keys of no size",
     [](const fs::path& f) {
       testing::page_damage("the records table's root page's lower bound below the page head, its keys of no size").apply(f);
     },
     "open 30 damaged: the records table is damaged: page "},
    {"page pointers of every page made large",
     [](const fs::path& f) {
       for (off_t p = 2; p < size_of(f) / kPage; ++p) overwrite(f, p * kPage + 16, std::string(8, '\x7f'));
     }},
};

class DamagedFile : public ::testing::TestWithParam<Damage> {
 protected:
  TempDir dir_;
  fs::path file_ = dir_ / "D.VNL";
};

TEST_P(DamagedFile, GivesStatusesNeverASignal) {
  make_file(file_);
  GetParam().apply(file_);
  int exit_code = -1;
  const std::string said = use_in_a_child(file_, exit_code);
  EXPECT_EQ(exit_code, 0) << "ended by signal " << exit_code - 128;
  EXPECT_EQ(said.rfind(GetParam().said, 0), 0u) << said;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A file whose records are whole but whose free-page table is damaged can take no
// change: the check says so (it walks what a write needs, not the records alone), and
// the file does not open, for update or to be read: "30", a damaged file (not a full
// disk), with what is damaged.
TEST(DamagedFreePages, TheCheckFindsThemAndTheOpenSaysTheFileIsDamaged) {
  TempDir dir;
  const fs::path file = dir / "F.VNL";
  make_file(file);
  {
    IndexedFile f(file, small_attributes());  // a second group frees pages: the table has entries
    ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
    std::string area = small_record(key_of(3), "", "");
    ASSERT_EQ(f.read(area), kOk);
    ASSERT_EQ(f.rewrite(small_record(key_of(3), "BBB", "YYY", "again")), kOk);
    ASSERT_EQ(f.close(), kOk);
  }
  const auto page = static_cast<off_t>(testing::EnginePages(file).free_root());
  ASSERT_GE(page, 2);
  ASSERT_LT(page, size_of(file) / kPage);
  overwrite(file, page * kPage, std::string(kPage, '\0'));
  const FileCheck c = check_file(file);
  EXPECT_FALSE(c.ok());
  EXPECT_NE(c.fault.find("the free-page table is damaged"), std::string::npos) << c.fault;
  for (OpenMode m : {OpenMode::kUpdate, OpenMode::kInput}) {
    IndexedFile f(file, small_attributes());
    EXPECT_EQ(f.open(m), kIoError);
    EXPECT_EQ(f.open_problem().kind, OpenProblem::Kind::kDamaged);
    EXPECT_EQ(f.open_problem().text().rfind("damaged: the free-page table is damaged", 0), 0u) << f.open_problem().text();
  }
}

// A file that a program keeps parked (closed, but still mapped) and that is damaged
// meanwhile, then put back with an older time (as a copy that keeps its time does): the
// next open checks it again and says it is damaged; nothing is written to it.
TEST(CheckBeforeReading, AFileDamagedWhileAProgramKeepsItParkedIsCheckedAgainAtTheNextOpen) {
  TempDir dir;
  const fs::path file = dir / "P.VNL";
  make_file(file);
  Child program([&](int, int out) {
    for (int i = 0; i < 2; ++i) {
      IndexedFile f(file, small_attributes());  // the second group frees pages: the free table has lists
      if (!f.open(OpenMode::kUpdate).ok()) return 1;
      std::string area = small_record(key_of(3 + i), "", "");
      if (!f.read(area).ok() || !f.rewrite(small_record(key_of(3 + i), "BBB", fmt::format("Y{:02}", i))).ok()) return 1;
      if (!f.close().ok()) return 1;
    }
    testing::page_damage("the first list's count changed").apply(file);
    const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), an_hour_ago, 0) != 0) return 1;
    const std::string damaged = platform::testing::read_file(file);
    IndexedFile f(file, small_attributes());
    const Status opened = f.open(OpenMode::kUpdate);
    const Status written = f.write(small_record("9999", "AAA", "ZZZ"));
    Child::say(out, fmt::format("{} {} {} {}", opened.str(), written.str(),
                                f.open_problem().kind == OpenProblem::Kind::kDamaged ? "damaged" : "not damaged",
                                platform::testing::read_file(file) == damaged ? "unchanged" : "written"));
    return 0;
  });
  EXPECT_EQ(program.line(), "30 48 damaged unchanged");
  EXPECT_EQ(program.wait(), 0);
}

// The file as it stands: the state that the check's note in the lock file names (its
// modification time, to the nanosecond).
struct timespec modified(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mtim;
}

// Damage that a read does not meet (the free-page table's first list), given back the
// time `when`, to the nanosecond: the file is then, by the lock file's note, as it was.
void damage_keeping_the_time(const fs::path& file, const struct timespec& when) {
  testing::page_damage("the first list's count changed").apply(file);
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// What a new program meets: an open for input and a read, then an open for update and
// a write; and whether the file was written.
std::string a_new_program_reads_and_writes(const fs::path& file) {
  const std::string before = platform::testing::read_file(file);
  Child program([&](int, int out) {
    IndexedFile in(file, small_attributes());
    const Status opened = in.open(OpenMode::kInput);
    std::string area = small_record(key_of(7), "", "");
    const Status read = opened.ok() ? in.read(area) : opened;
    in.close();
    IndexedFile up(file, small_attributes());
    const Status updating = up.open(OpenMode::kUpdate);
    const Status written = updating.ok() ? up.write(small_record("9999", "AAA", "ZZZ")) : updating;
    up.close();
    Child::say(out, fmt::format("{} {} {} {}", opened.str(), read.str(), updating.str(), written.str()));
    return 0;
  });
  std::string said = program.line();
  EXPECT_EQ(program.wait(), 0);
  return said + (platform::testing::read_file(file) == before ? " unchanged" : " written");
}

// A program's first open of a file skips the walk while the file is as the last writer
// left it sound (its last commit, inode, size and modification time, noted in the lock
// file): a file damaged where no read goes, and given back its time to the nanosecond (as
// nothing but a hand can), opens and reads. Its first change still walks it, in every
// program: refused, and the file is not written.
TEST(CheckBeforeReading, IsSkippedWhileTheFileIsAsItsLastWriterLeftItSound) {
  TempDir dir;
  const fs::path file = dir / "R.VNL";
  Child maker([&](int, int) {
    make_file(file);
    IndexedFile f(file, small_attributes());  // a second group frees pages: the free table has lists
    std::string area = small_record(key_of(3), "", "");
    if (!f.open(OpenMode::kUpdate).ok() || !f.read(area).ok() || !f.rewrite(small_record(key_of(3), "BBB", "Y00")).ok())
      return 1;
    return f.close().ok() && !::testing::Test::HasFailure() ? 0 : 1;
  });
  ASSERT_EQ(maker.wait(), 0);
  damage_keeping_the_time(file, modified(file));
  EXPECT_EQ(a_new_program_reads_and_writes(file), "00 00 00 30 unchanged");
}

// A file that a program of ours did not leave noted (here the engine changed it
// directly, as a tool of another kind would): the first program's open walks it, finds
// it sound and notes it so, no writer being at work; the next program's open then skips
// the walk (which the same damage as above, given back the noted time, shows).
TEST(CheckBeforeReading, AWalkThatFindsTheFileSoundNotesItForTheNextProgram) {
  TempDir dir;
  const fs::path file = dir / "R.VNL";
  Child maker([&](int, int) {
    make_file(file);
    IndexedFile f(file, small_attributes());
    std::string area = small_record(key_of(3), "", "");
    if (!f.open(OpenMode::kUpdate).ok() || !f.read(area).ok() || !f.rewrite(small_record(key_of(3), "BBB", "Y00")).ok())
      return 1;
    if (!f.close().ok() || ::testing::Test::HasFailure()) return 1;
    // A note put by the engine itself: the file's state is no longer the noted one.
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi meta;
    MDB_val k{8, const_cast<char*>("note/any")}, v{1, const_cast<char*>("x")};
    if (mdb_env_create(&env) != 0 || mdb_env_set_maxdbs(env, 8) != 0 ||
        mdb_env_open(env, file.c_str(), MDB_NOSUBDIR, 0664) != 0 || mdb_txn_begin(env, nullptr, 0, &txn) != 0 ||
        mdb_dbi_open(txn, "meta", 0, &meta) != 0 || mdb_put(txn, meta, &k, &v, 0) != 0 || mdb_txn_commit(txn) != 0)
      return 1;
    mdb_env_close(env);
    return 0;
  });
  ASSERT_EQ(maker.wait(), 0);
  const struct timespec changed = modified(file);
  Child first([&](int, int out) {
    IndexedFile f(file, small_attributes());
    Child::say(out, std::string(f.open(OpenMode::kInput).str()));
    return 0;
  });
  EXPECT_EQ(first.line(), "00");
  EXPECT_EQ(first.wait(), 0);
  damage_keeping_the_time(file, changed);
  EXPECT_EQ(a_new_program_reads_and_writes(file), "00 00 00 30 unchanged");
}

// A file that another program keeps changing while programs open it: every open's walk
// holds a snapshot of its own, and a change committed as the walk begins has it walked
// again, so no open takes a sound file for a damaged one. The other program is the
// engine itself, unsynced, changing a note at every commit: thousands of commits a
// second, none of them noted in the lock file, so that every open walks the file.
TEST(CheckBeforeReading, AFileThatAnotherProgramKeepsChangingOpensWhole) {
  TempDir dir;
  const fs::path file = dir / "C.VNL";
  make_file(file);
  Child changer([&](int in, int out) {
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi meta;
    if (mdb_env_create(&env) != 0 || mdb_env_set_maxdbs(env, 8) != 0 ||
        mdb_env_open(env, file.c_str(), MDB_NOSUBDIR | MDB_NOSYNC, 0664) != 0)
      return 1;
    ::fcntl(in, F_SETFL, O_NONBLOCK);
    std::string value(600, 'x');
    for (long n = 0;; ++n) {
      if (n == 100) Child::say(out, "changing");
      char c;
      if (::read(in, &c, 1) == 1) break;
      value[static_cast<std::size_t>(n % 600)] = static_cast<char>('a' + n % 26);
      MDB_val k{8, const_cast<char*>("note/any")}, v{value.size(), value.data()};
      if (mdb_txn_begin(env, nullptr, 0, &txn) != 0 || mdb_dbi_open(txn, "meta", 0, &meta) != 0 ||
          mdb_put(txn, meta, &k, &v, 0) != 0 || mdb_txn_commit(txn) != 0)
        return 1;
    }
    mdb_env_close(env);
    return 0;
  });
  ASSERT_EQ(changer.line(), "changing");
  std::string opened;
  for (int i = 0; i < 40; ++i) {
    Child program([&](int, int out) {
      IndexedFile f(file, small_attributes());
      const Status st = f.open(OpenMode::kInput);
      Child::say(out, st.ok() ? std::string("00") : fmt::format("{} {}", st.str(), f.open_problem().text()));
      return 0;
    });
    const std::string said = program.line();
    if (said != "00") opened += said + "; ";
    program.wait();
  }
  changer.tell('x');
  EXPECT_EQ(changer.wait(), 0);
  EXPECT_EQ(opened, "");
}

// A file damaged while a program has it open, after the open's check: the first change
// checks it again (the file is not as the check found it), says it is damaged, and
// writes nothing to it.
TEST(CheckBeforeWriting, AFileDamagedWhileAProgramHasItOpenIsCheckedAgainAtTheFirstChange) {
  TempDir dir;
  const fs::path file = dir / "P.VNL";
  make_file(file);
  Child program([&](int, int out) {
    {
      IndexedFile f(file, small_attributes());  // a second group frees pages: the free table has lists
      if (!f.open(OpenMode::kUpdate).ok()) return 1;
      std::string area = small_record(key_of(3), "", "");
      if (!f.read(area).ok() || !f.rewrite(small_record(key_of(3), "BBB", "Y00")).ok()) return 1;
      if (!f.close().ok()) return 1;
    }
    IndexedFile f(file, small_attributes());
    const Status opened = f.open(OpenMode::kUpdate);
    std::string area = small_record(key_of(5), "", "");
    const Status read = f.read(area);
    testing::page_damage("the first list's count changed").apply(file);
    const std::string damaged = platform::testing::read_file(file);
    const Status written = f.write(small_record("9999", "AAA", "ZZZ"));
    Child::say(out, fmt::format("{} {} {} {} {}", opened.str(), read.str(), written.str(),
                                f.damaged() ? "damaged" : "not damaged",
                                platform::testing::read_file(file) == damaged ? "unchanged" : "written"));
    return 0;
  });
  EXPECT_EQ(program.line(), "00 00 30 damaged unchanged");
  EXPECT_EQ(program.wait(), 0);
}

// A store file cut before its second meta page, or whose head is zeros, says that it is
// damaged or cut short ("30"), not that it is a file of another kind ("39", whose way
// out is to convert or make it again); a file of another name keeps "39".
TEST(ShortFile, AHeadCutOrZeroedSaysDamagedInAStoreFileOnly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    Status status;
    OpenProblem::Kind kind;
  };
  const Case cases[] = {
      {"A.VNL", [](const fs::path& f) { cut_to(f, kPage); }, kIoError, OpenProblem::Kind::kShort},
      {"B.VNL", [](const fs::path& f) { cut_to(f, kPage + 100); }, kIoError, OpenProblem::Kind::kShort},
      {"C.VNL", [](const fs::path& f) { overwrite(f, 0, std::string(kPage, '\0')); }, kIoError,
       OpenProblem::Kind::kZeroedHead},
      {"D.VNL", [](const fs::path& f) { cut_to(f, 0); }, kIoError, OpenProblem::Kind::kShort},
      {"G.VNL", [](const fs::path& f) { cut_to(f, 100); }, kIoError, OpenProblem::Kind::kShort},
      {"E.dat", [](const fs::path& f) { cut_to(f, kPage); }, kAttributes, OpenProblem::Kind::kNotRecordFile},
      {"F.VNL", [](const fs::path& f) { platform::testing::write_file(f, "a text of another program\n"); }, kAttributes,
       OpenProblem::Kind::kNotRecordFile},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    Child maker([&](int, int) {  // made by another program, as the store system makes them
      make_file(file);
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(maker.wait(), 0);
    c.damage(file);
    for (OpenMode m : {OpenMode::kInput, OpenMode::kUpdate}) {
      IndexedFile f(file, small_attributes());
      EXPECT_EQ(f.open(m), c.status) << c.name;
      EXPECT_EQ(f.open_problem().kind, c.kind) << c.name << ": " << f.open_problem().text();
    }
  }
  IndexedFile cut(dir / "A.VNL", small_attributes());
  cut.open(OpenMode::kInput);
  EXPECT_EQ(cut.open_problem().text(),
            fmt::format("damaged: the file holds {} bytes, and its last used page ends at byte {} (cut short)", kPage,
                        2 * kPage));
}

// A file shorter than its last used page opens with "30", whatever the mode, and says
// how short it is; nothing is written to it.
TEST(ShortFile, OpensWith30AndSaysHowShort) {
  TempDir dir;
  const fs::path file = dir / "S.VNL";
  make_file(file);
  const off_t whole = size_of(file);
  cut_to(file, whole - kPage);
  for (OpenMode m : {OpenMode::kInput, OpenMode::kUpdate, OpenMode::kExtend, OpenMode::kOutput}) {
    IndexedFile f(file, small_attributes());
    EXPECT_EQ(f.open(m), kIoError);
    EXPECT_EQ(f.open_problem().kind, OpenProblem::Kind::kShort);
    EXPECT_EQ(f.open_problem().size, static_cast<std::uint64_t>(whole - kPage));
    EXPECT_EQ(f.open_problem().needed, static_cast<std::uint64_t>(whole));
    EXPECT_EQ(f.open_problem().text(),
              fmt::format("damaged: the file holds {} bytes, and its last used page ends at byte {} (cut short)",
                          whole - kPage, whole));
  }
  EXPECT_EQ(size_of(file), whole - kPage);
  EXPECT_EQ(check_file(file).fault,
            fmt::format("does not open (status 30): damaged: the file holds {} bytes, and its last used page ends at "
                        "byte {} (cut short)",
                        whole - kPage, whole));
}

// A file cut short while it is open: the read that meets a page past its end reports
// "30", and so does every operation after it until the file is closed; a line on stderr
// names the file. The next open says how short it is.
TEST(ShortFile, CutWhileOpenReports30FromTheReadThatMeetsIt) {
  TempDir dir;
  const fs::path file = dir / "S.VNL";
  make_file(file);
  int exit_code = -1;
  Child child([&](int, int out) {
    IndexedFile f(file, small_attributes());
    if (!f.open(OpenMode::kInput).ok()) return 1;
    cut_to(file, 3 * kPage);
    std::string area(20, ' ');
    Status st = f.start(area);
    int walked = 0;
    while (st.ok() && (st = f.read_next(area)).ok()) ++walked;
    std::string after = small_record(key_of(0), "", "");
    const Status read = f.read(after), closed = f.close();
    Child::say(out, fmt::format("{} {} {} {}", walked < kRecords ? "cut" : "whole", st.str(), read.str(), closed.str()));
    IndexedFile again(file, small_attributes());
    Child::say(out, std::string(again.open(OpenMode::kInput).str()));
    return 0;
  });
  EXPECT_EQ(child.line(), "cut 30 30 30");
  EXPECT_EQ(child.line(), "30");
  exit_code = child.wait();
  EXPECT_EQ(exit_code, 0);
}

// A fault in the middle of a change (the file cut while the group is being made, after
// its first change): the change reports "30", so does every operation after it and the
// close, and the process goes on; the group is given up whole, and once the file is
// whole again it opens afresh, in this process as in another, with every record
// committed before.
TEST(ShortFile, AFaultInTheMiddleOfAChangeGivesTheGroupUp) {
  TempDir dir;
  const fs::path file = dir / "S.VNL";
  make_file(file);
  const std::string whole = platform::testing::read_file(file);
  Child child([&](int, int out) {
    IndexedFile f(file, small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    const Status first = f.write(small_record("9998", "AAA", "ZZY"));  // the group begins on a whole file
    cut_to(file, 3 * kPage);
    const Status written = f.write(small_record("045A", "003", "45A"));  // pages of the middle: not read yet
    std::string area = small_record(key_of(5), "", "");
    const Status read = f.read(area), closed = f.close();
    platform::testing::write_file(file, whole);  // put back whole, as from a copy
    IndexedFile again(file, small_attributes());
    const Status reopened = again.open(OpenMode::kInput);
    area = small_record("045A", "", "");
    std::string before = small_record("9998", "", "");
    Child::say(out, fmt::format("{} {} {} {} {} {} {}", first.str(), written.str(), read.str(), closed.str(),
                                reopened.str(), again.read(area).str(), again.read(before).str()));
    return 0;
  });
  EXPECT_EQ(child.line(), "00 30 30 30 00 23 23");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(check_file(file).ok()) << check_file(file).fault;
  EXPECT_EQ(check_file(file).records, static_cast<std::size_t>(kRecords));
}

// The file that a program gives up in the middle of a change is handed back to the
// other programs while it goes on: the store system's write (vnl put, another process)
// gets the file and writes its record, instead of waiting for the engine's writer lock
// until the program ends.
TEST(ShortFile, AFileGivenUpInTheMiddleOfAChangeIsHandedBackToOtherWriters) {
  TempDir dir;
  const fs::path file = dir / "S.VNL";
  make_file(file);
  const std::string whole = platform::testing::read_file(file);
  Child program([&](int in, int out) {
    IndexedFile f(file, small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    if (!f.write(small_record("9998", "AAA", "ZZY")).ok()) return 1;  // the group begins on a whole file
    cut_to(file, 3 * kPage);
    const Status written = f.write(small_record("045A", "003", "45A"));  // pages of the middle: not read yet
    platform::testing::write_file(file, whole);  // put back whole, as from a copy
    Child::say(out, std::string(written.str()));
    Child::hear(in);  // the program goes on until the test is done with the file
    return f.is_open() ? 0 : 1;
  });
  ASSERT_EQ(program.line(), "30");
  // A bound for a test that would otherwise wait for ever (timeout ends it: 124).
  Child put({"/usr/bin/timeout", "120", testing::vnl_path(), "put", file.string()});
  for (char c : small_record("8888", "BBB", "YYY") + "\n") put.tell(c);
  put.close_input();
  EXPECT_EQ(put.wait(), 0) << "vnl put waited for the file that the program gave up";
  program.tell('x');
  EXPECT_EQ(program.wait(), 0);
  const FileCheck c = check_file(file);
  EXPECT_TRUE(c.ok()) << c.fault;
  EXPECT_EQ(c.records, static_cast<std::size_t>(kRecords + 1));
}

}  // namespace
}  // namespace qir::records
