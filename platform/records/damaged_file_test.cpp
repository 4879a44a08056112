// A store file that comes back damaged (cut short by hand or by a broken copy, pages
// zeroed, bytes flipped) is opened, walked, read, changed and checked with a status at
// every step, never a signal; a file shorter than its last used page opens with "30"
// and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <functional>
#include <string>

#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::small_attributes;
using testing::small_record;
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

// Writes `bytes` over the file at `offset`.
void overwrite(const fs::path& file, off_t offset, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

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

// A fault in the middle of a change (the file cut while the group is being made): the
// change reports "30", so does every operation after it and the close, and the process
// goes on; the file does not open again in this process (its group could not be ended
// safely), while another process opens it and finds every record committed before.
TEST(ShortFile, AFaultInTheMiddleOfAChangeGivesTheFileUpInThisProcess) {
  TempDir dir;
  const fs::path file = dir / "S.VNL";
  make_file(file);
  const std::string whole = platform::testing::read_file(file);
  Child child([&](int, int out) {
    IndexedFile f(file, small_attributes());
    if (!f.open(OpenMode::kUpdate).ok()) return 1;
    cut_to(file, 3 * kPage);
    const Status written = f.write(small_record("9999", "AAA", "ZZZ"));
    std::string area = small_record(key_of(5), "", "");
    const Status read = f.read(area), closed = f.close();
    platform::testing::write_file(file, whole);  // put back whole, as from a copy
    IndexedFile again(file, small_attributes());
    Child::say(out, fmt::format("{} {} {} {}", written.str(), read.str(), closed.str(),
                                again.open(OpenMode::kInput).str()));
    return 0;
  });
  EXPECT_EQ(child.line(), "30 30 30 30");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(check_file(file).ok()) << check_file(file).fault;
  EXPECT_EQ(check_file(file).records, static_cast<std::size_t>(kRecords));
}

}  // namespace
}  // namespace qir::records
