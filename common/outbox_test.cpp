#include "common/outbox.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <vector>

#include "common/outbox_record.h"
#include "common/pending_marks.h"
#include "platform/records/test_support.h"
#include "platform/testing.h"

namespace qir {
namespace {

namespace fs = std::filesystem;

using platform::testing::read_file;

// The VENDAS record: the tag and six fields, each after a "|", then "|" and "&".
struct Vendas {
  static constexpr FieldDesc kTag{1, 6}, kProduto{8, 6}, kData{15, 8}, kCodiemp{24, 3}, kValor1{28, 11},
      kValor2{40, 9}, kValor3{50, 9};
  static constexpr std::size_t kSeparators[] = {7, 14, 23, 27, 39, 49, 59};

  static void build(OutboxWriter::Record& area, std::string_view produto, std::string_view data) {
    area.fill(' ');
    std::span<char> r = area.span();
    kTag.put(r, "VENDAS");
    for (std::size_t pos : kSeparators) r[pos - 1] = '|';
    r[59] = '&';
    kProduto.put(r, produto);
    kData.put(r, data);
    kCodiemp.put(r, "265");
    kValor1.put(r, "00000025000");
    kValor2.put(r, "000000833");
    kValor3.put(r, "000001000");
  }
};

class OutboxTest : public ::testing::Test {
 protected:
  fs::path outbox() const { return base_ / "root/C/VornelInformatica/Sincronizar"; }

  // The names in the outbox folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(outbox(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Hands over `n` records "TESTE01|<k>|&" (k from 1).
  void write_records(OutboxWriter& w, int n) {
    for (int k = 1; k <= n; ++k) {
      w.record().set(fmt::format("TESTE01|{:06}|&", k));
      ASSERT_TRUE(w.write_line(&why)) << why;
    }
  }

  // Hands over one record of `n` lines "REGISTR|<k>|&" (k from 1).
  void write_record(OutboxWriter& w, int n) {
    for (int k = 1; k <= n; ++k) {
      w.record().set(fmt::format("REGISTR|{:06}|&", k));
      const auto goes_on = k < n ? OutboxWriter::RecordGoesOn::kYes : OutboxWriter::RecordGoesOn::kNo;
      ASSERT_TRUE(w.write_line(w.record(), &why, goes_on)) << why;
    }
  }

  platform::testing::ScratchFolder base_;
  std::unique_ptr<platform::Paths> paths_ = std::make_unique<platform::Paths>(base_ / "root");
  platform::ManualClock clock_{2025, 9, 3, 14, 30, 25, 17};
  std::string why;  // the reason of the last call that failed
};

TEST_F(OutboxTest, TwelveHundredLinesMakeThreeFilesOfOneDateAndThreeTimes) {
  OutboxWriter w(clock_, *paths_);
  ASSERT_TRUE(w.take_date_from_clock());
  EXPECT_EQ(w.date(), "20250903");
  ASSERT_TRUE(w.open(&why)) << why;
  EXPECT_EQ(w.file_name(), "\\VornelInformatica\\Sincronizar\\2025090314302517.txt");
  EXPECT_EQ(w.file_name().size(), 51u);
  clock_.advance(std::chrono::hours(10));  // past midnight: the date stays that of the pass
  write_records(w, 1200);
  EXPECT_EQ(w.lines_published(), 1000u);
  ASSERT_TRUE(w.close(&why)) << why;
  EXPECT_EQ(w.lines_written(), 1200u);
  EXPECT_EQ(w.lines_published(), 1200u);

  // Same date; the second file at the time after midnight, the third in the next hundredth.
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090300302517.txt", "2025090300302518.txt",
                                                "2025090314302517.txt"}));
  for (const auto& [file, first, count] : {std::tuple{"2025090314302517.txt", 1, 500},
                                           std::tuple{"2025090300302517.txt", 501, 500},
                                           std::tuple{"2025090300302518.txt", 1001, 200}}) {
    std::string expected;
    for (int n = 1; n <= count; ++n) expected += fmt::format("L{:03}=TESTE01|{:06}|&", n, first + n - 1);
    EXPECT_EQ(read_file(outbox() / file), expected) << file;
  }
}

TEST_F(OutboxTest, APassWithNoLineLeavesAnEmptyFile) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why)) << why;
  EXPECT_TRUE(names().size() == 1 && names()[0] == "2025090314302517.tmp");  // not listed as "*.TXT" yet
  ASSERT_TRUE(w.close(&why));
  ASSERT_EQ(names(), std::vector<std::string>{"2025090314302517.txt"});
  EXPECT_EQ(fs::file_size(outbox() / "2025090314302517.txt"), 0u);
}

TEST_F(OutboxTest, TwoVendasLinesMakeExactly130Bytes) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  Vendas::build(w.record(), "000123", "20250901");
  ASSERT_TRUE(w.write_line(&why));
  Vendas::build(w.record(), "000124", "20250902");
  ASSERT_TRUE(w.write_line(&why));
  ASSERT_TRUE(w.close(&why));
  const std::string bytes = read_file(outbox() / "2025090314302517.txt");
  EXPECT_EQ(bytes.size(), 130u);
  EXPECT_EQ(bytes,
            "L001=VENDAS|000123|20250901|265|00000025000|000000833|000001000|&"
            "L002=VENDAS|000124|20250902|265|00000025000|000000833|000001000|&");
}

TEST_F(OutboxTest, ForbiddenCharactersBecomeBlanksAndAnAmpersandEndsTheLine) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  OutboxWriter::Record area;  // a job's own record area
  area.set("PRODUTO|a;b'c<d>e\"f|g|h|&");
  ASSERT_TRUE(w.write_line(area, &why));
  EXPECT_EQ(area.view().substr(0, 26), "PRODUTO|a b c d e f|g|h|& ");  // the caller's area is changed
  area.set("CLIENTE|Lopes & Filhos|X|&");
  ASSERT_TRUE(w.write_line(area, &why));
  area.set("FORNECE|ok|&");
  ASSERT_TRUE(w.write_line(area, &why));
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(read_file(outbox() / "2025090314302517.txt"),
            "L001=PRODUTO|a b c d e f|g|h|&L002=CLIENTE|Lopes &L003=FORNECE|ok|&");
}

TEST_F(OutboxTest, ARecordWithoutAmpersandGivesTheFirst999Characters) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  w.record().fill('x');
  w.record()[995] = '&';  // beyond the 995 characters that a line carries
  ASSERT_TRUE(w.write_line(&why));
  w.record().fill('y');
  w.record()[994] = '&';  // the last character that reaches the line: the line's 1000th, never written
  ASSERT_TRUE(w.write_line(&why));
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(read_file(outbox() / "2025090314302517.txt"),
            "L001=" + std::string(994, 'x') + "L002=" + std::string(994, 'y'));
}

TEST_F(OutboxTest, FilesOfOneHundredthWaitForTheNext) {
  platform::ManualClock midnight(2025, 9, 3);
  OutboxWriter w(midnight, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  EXPECT_EQ(w.file_time(), "00000001");  // the previous time starts as zero
  ASSERT_TRUE(w.close(&why));
  ASSERT_TRUE(w.open(&why));  // the next run of the job, in the same hundredth
  EXPECT_EQ(w.file_time(), "00000002");
  EXPECT_EQ(w.previous_time(), "00000002");
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090300000001.txt", "2025090300000002.txt"}));
}

TEST_F(OutboxTest, AnExistingFileIsNeverEmptied) {
  fs::create_directories(outbox());
  std::ofstream(outbox() / "2025090314302517.TXT") << "sent by nobody yet";  // another case
  std::ofstream(outbox() / "2025090314302518.tmp") << "";                    // another writer's file
  std::ofstream(outbox() / "2025090314302519.txt") << "older";
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why)) << why;
  EXPECT_EQ(w.file_name(), "\\VornelInformatica\\Sincronizar\\2025090314302520.txt");
  write_records(w, 1);
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(read_file(outbox() / "2025090314302517.TXT"), "sent by nobody yet");
  EXPECT_EQ(read_file(outbox() / "2025090314302519.txt"), "older");
  EXPECT_EQ(read_file(outbox() / "2025090314302520.txt"), "L001=TESTE01|000001|&");
}

TEST_F(OutboxTest, ANameTakenWhileTheFileWasWrittenGivesItTheNextHundredth) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  write_records(w, 2);
  std::ofstream(outbox() / "2025090314302517.txt") << "other";
  ASSERT_TRUE(w.close(&why)) << why;
  EXPECT_EQ(read_file(outbox() / "2025090314302517.txt"), "other");
  EXPECT_EQ(read_file(outbox() / "2025090314302518.txt"), "L001=TESTE01|000001|&L002=TESTE01|000002|&");
}

// A record whose lines go on (RecordGoesOn::kYes before its last) goes on in the next
// file where the current one fills up: every file but the pass's last holds 500 lines,
// whatever the records, and its lines are numbered from L001.
TEST_F(OutboxTest, ARecordGoesOnInTheNextFileAndEveryFileButTheLastHolds500Lines) {
  struct Case {
    int before, record, after;
    std::vector<int> files;  // the lines of each file, in order
  };
  for (const Case& c : {Case{498, 2, 0, {500}}, Case{498, 3, 0, {500, 1}}, Case{0, 600, 0, {500, 100}},
                        Case{1, 500, 0, {500, 1}}, Case{500, 1, 0, {500, 1}}, Case{499, 1002, 3, {500, 500, 500, 4}}}) {
    SCOPED_TRACE(fmt::format("{} lines, a record of {}, {} lines", c.before, c.record, c.after));
    fs::remove_all(outbox());
    OutboxWriter w(clock_, *paths_);
    w.set_date("20250903");
    ASSERT_TRUE(w.open(&why)) << why;
    write_records(w, c.before);
    write_record(w, c.record);
    write_records(w, c.after);
    ASSERT_TRUE(w.close(&why)) << why;
    EXPECT_EQ(w.lines_published(), static_cast<std::uint64_t>(c.before + c.record + c.after));
    std::vector<int> files;
    std::string all;
    for (const auto& name : names()) {
      ASSERT_TRUE(name.ends_with(".txt")) << name;
      const std::string bytes = read_file(outbox() / name);
      files.push_back(static_cast<int>(bytes.size() / 21));  // "L001=TESTE01|000001|&"
      EXPECT_EQ(bytes.substr(0, 5), "L001=") << name;
      EXPECT_EQ(bytes.substr(bytes.size() - 21, 4), fmt::format("L{:03}", files.back())) << name;
      for (std::size_t at = 0; at < bytes.size(); at += 21) all += bytes.substr(at + 5, 16);
    }
    EXPECT_EQ(files, c.files);
    // The lines in their order: the records before, the record's, the records after.
    std::string expected;
    for (int n = 1; n <= c.before; ++n) expected += fmt::format("TESTE01|{:06}|&", n);
    for (int n = 1; n <= c.record; ++n) expected += fmt::format("REGISTR|{:06}|&", n);
    for (int n = 1; n <= c.after; ++n) expected += fmt::format("TESTE01|{:06}|&", n);
    EXPECT_EQ(all, expected);
  }
}

// A file that fills up in the middle of a record waits, whole and on disk, under its
// held name (neither listed nor a draft), and its lines count as published only with
// the file that holds the record's end, once that one is complete too: when it fills up
// at the end of a record, both show before the next file opens.
TEST_F(OutboxTest, AFileFullInTheMiddleOfARecordWaitsForTheFileWithItsEnd) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why)) << why;
  write_records(w, 499);
  write_record(w, 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.hld", "2025090314302518.tmp"}));
  std::string first;
  for (int n = 1; n <= 499; ++n) first += fmt::format("L{:03}=TESTE01|{:06}|&", n, n);
  first += "L500=REGISTR|000001|&";
  EXPECT_EQ(read_file(outbox() / "2025090314302517.hld"), first);
  EXPECT_EQ(w.lines_published(), 0u);
  EXPECT_FALSE(w.published(w.point() - 2));
  write_records(w, 498);  // the second file full, at the end of a record
  EXPECT_EQ(w.lines_published(), 0u);
  write_records(w, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.txt", "2025090314302518.txt", "2025090314302519.tmp"}));
  EXPECT_EQ(w.lines_published(), 1000u);
  EXPECT_EQ(read_file(outbox() / "2025090314302517.txt"), first);
  EXPECT_EQ(read_file(outbox() / "2025090314302518.txt").substr(0, 42), "L001=REGISTR|000002|&L002=REGISTR|000003|&");
  ASSERT_TRUE(w.close(&why)) << why;
  EXPECT_EQ(w.lines_published(), 1001u);
}

// A watch learns of each unit before any file of it shows: each file's held and final
// name, its whole bytes on disk, and its lines (again with the names then given when
// one is taken); after each file shows, its name. A watch that refuses keeps the unit
// from showing, and the pass fails with its reason.
TEST_F(OutboxTest, AWatchLearnsOfEachPublishAndCanStopIt) {
  struct Watch : OutboxWriter::PublishWatch {
    std::vector<std::string> before, bytes, after, held;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
    std::vector<std::vector<std::string>> shown;  // the outbox at each call before a publish
    std::function<std::vector<std::string>()> outbox;
    bool refuse = false, unfinished = false;
    OutboxWriter::Intent before_publish(const std::vector<OutboxWriter::UnitFile>& unit, std::string* why) override {
      for (const auto& f : unit) {
        before.push_back(f.name);
        held.push_back(f.held);
        bytes.push_back(read_file(f.bytes));
        lines.emplace_back(f.first, f.end);
      }
      shown.push_back(outbox());
      *why = "recusado";
      return refuse ? OutboxWriter::Intent::kFailed : OutboxWriter::Intent::kMade;
    }
    void published(std::string_view name) override { after.emplace_back(name); }
    void left_unfinished() override { unfinished = true; }
  } watch;
  watch.outbox = [this] { return names(); };
  OutboxWriter w(clock_, *paths_);
  w.watch(&watch);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  write_records(w, 2);
  std::ofstream(outbox() / "2025090314302517.txt") << "other";
  ASSERT_TRUE(w.close(&why)) << why;
  const std::string lines = "L001=TESTE01|000001|&L002=TESTE01|000002|&";
  EXPECT_EQ(watch.before, (std::vector<std::string>{"2025090314302517.txt", "2025090314302518.txt"}));
  EXPECT_EQ(watch.held, (std::vector<std::string>{"2025090314302517.hld", "2025090314302517.hld"}));
  EXPECT_EQ(watch.bytes, (std::vector<std::string>{lines, lines}));
  EXPECT_EQ(watch.after, std::vector<std::string>{"2025090314302518.txt"});
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.txt", "2025090314302518.txt"}));

  // A unit of two files: both named before either shows.
  watch = {};
  watch.outbox = [this] { return names(); };
  fs::remove_all(outbox());
  ASSERT_TRUE(w.open(&why));
  write_records(w, 499);
  write_record(w, 2);
  ASSERT_TRUE(w.close(&why)) << why;
  EXPECT_EQ(watch.before, (std::vector<std::string>{"2025090314302519.txt", "2025090314302520.txt"}));
  EXPECT_EQ(watch.lines, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 500}, {500, 501}}));
  EXPECT_EQ(watch.shown, (std::vector<std::vector<std::string>>{{"2025090314302519.hld", "2025090314302520.tmp"}}));
  EXPECT_EQ(watch.after, (std::vector<std::string>{"2025090314302519.txt", "2025090314302520.txt"}));
  EXPECT_FALSE(watch.unfinished);

  watch = {};
  watch.outbox = [this] { return names(); };
  watch.refuse = true;
  ASSERT_TRUE(w.open(&why));
  write_records(w, 1);
  EXPECT_FALSE(w.close(&why));
  EXPECT_NE(why.find("recusado"), std::string::npos) << why;
  EXPECT_EQ(w.lines_published(), 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302519.txt", "2025090314302520.txt"}));
  EXPECT_TRUE(watch.after.empty());
}

// The files that a killed writer held back wait for the settle of its marks: the next
// writer's pass, in any program, removes the killed writer's draft and leaves its held
// file, and takes neither name.
TEST_F(OutboxTest, AHeldFileOfAKilledWriterStaysForTheSettle) {
  const pid_t killed = fork();
  if (killed == 0) {
    OutboxWriter w(clock_, *paths_);
    w.set_date("20250903");
    std::string reason;
    if (!w.open(&reason)) _exit(2);
    for (int k = 1; k <= 501; ++k) {
      w.record().set(fmt::format("REGISTR|{:06}|&", k));
      if (!w.write_line(w.record(), &reason, OutboxWriter::RecordGoesOn::kYes)) _exit(3);
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.hld", "2025090314302518.tmp"}));
  OutboxWriter next(clock_, *paths_);  // the same hundredths: its names are taken
  next.set_date("20250903");
  ASSERT_TRUE(next.open(&why)) << why;
  write_records(next, 1);
  ASSERT_TRUE(next.close(&why)) << why;
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.hld", "2025090314302519.txt"}));
  EXPECT_EQ(read_file(outbox() / "2025090314302517.hld").size(), 500u * 21);
}

TEST_F(OutboxTest, TheOutboxFolderIsCreatedOrFoundWithoutRegardToCase) {
  fs::create_directories(base_ / "root/C/vornelinformatica/SINCRONIZAR");
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  ASSERT_TRUE(w.close(&why));
  EXPECT_TRUE(fs::exists(base_ / "root/C/vornelinformatica/SINCRONIZAR/2025090314302517.txt"));
  // A current drive of its own (and a writer state of its own: the same time is free).
  platform::Paths drive_d(base_ / "root", 'D');
  OutboxWriter d(clock_, drive_d);
  d.set_date("20250903");
  ASSERT_TRUE(d.open(&why));
  ASSERT_TRUE(d.close(&why));
  EXPECT_EQ(fs::file_size(base_ / "root/D/VornelInformatica/Sincronizar/2025090314302517.txt"), 0u);
}

TEST_F(OutboxTest, AFailedOpenIsReported) {
  fs::create_directories(outbox().parent_path());
  std::ofstream(outbox()) << "a file where the folder should be";
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  EXPECT_FALSE(w.open(&why));
  EXPECT_NE(why.find("Sincronizar"), std::string::npos) << why;
  w.record().set("TESTE01|&");
  EXPECT_FALSE(w.write_line(&why));
  EXPECT_FALSE(w.close(&why));
  EXPECT_EQ(w.lines_published(), 0u);

  OutboxWriter no_date(clock_, *paths_);  // W-DATA never set: zeros are digits, a blank is not
  no_date.set_date("2025");
  EXPECT_FALSE(no_date.open(&why));

  OutboxWriter never_opened(clock_, *paths_);
  EXPECT_FALSE(never_opened.write_line(&why));
}

TEST_F(OutboxTest, AClockThatCannotBeReadIsWaitedForThenReported) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  clock_.fail_reads(3);
  ASSERT_TRUE(w.open(&why));
  EXPECT_EQ(w.file_time(), "14302520");  // each read again waited a (virtual) hundredth
  ASSERT_TRUE(w.close(&why));
  clock_.fail_reads(1);
  EXPECT_FALSE(w.take_date_from_clock());
  EXPECT_EQ(w.date(), "20250903");
  clock_.fail_reads(1'000'000);
  why.clear();
  EXPECT_FALSE(w.open(&why));
  EXPECT_FALSE(why.empty());
}

// Writes beyond a file size limit fail as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(OutboxTest, AFailedWriteIsReportedAndLeavesNoOutboxFile) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(w.open(&why));
    write_records(w, 100);  // 2100 bytes, still in the write buffer
    EXPECT_FALSE(w.close(&why));
  }
  EXPECT_NE(why.find("2025090314302517.txt"), std::string::npos) << why;
  EXPECT_EQ(w.lines_published(), 0u);
  EXPECT_TRUE(names().empty());

  {
    FileSizeLimit limit(100'000);
    ASSERT_TRUE(w.open(&why));
    int refused = 0;
    w.record().fill('z');
    for (int k = 0; k < 500; ++k) refused += w.write_line(&why) ? 0 : 1;  // 500 lines of 999 bytes
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(w.close(&why));
    EXPECT_LT(w.lines_written(), 500u);
    EXPECT_EQ(w.lines_published(), 0u);
  }
  EXPECT_TRUE(names().empty());

  // The next pass starts afresh.
  why.clear();
  ASSERT_TRUE(w.open(&why)) << why;
  EXPECT_TRUE(why.empty());
  write_records(w, 1);
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(OutboxTest, TheWriterClosesItsOpenFileWhenTheProgramEnds) {
  {
    OutboxWriter w(clock_, *paths_);
    w.set_date("20250903");
    ASSERT_TRUE(w.open(&why));
    write_records(w, 1);
  }
  EXPECT_EQ(read_file(outbox() / "2025090314302517.txt"), "L001=TESTE01|000001|&");
}

// A writer in a process of its own, at `clock`'s time: it opens a file, writes a line,
// says so on `ready`, and waits for a byte on `go`; then it publishes the file and ends
// with 0 (or is killed before).
pid_t writer_process(const platform::Paths& paths, platform::ManualClock& clock, int ready, int go) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  OutboxWriter w(clock, paths);
  w.set_date("20250903");
  std::string why;
  w.record().set("TESTE01|000001|&");
  const char said = w.open(&why) && w.write_line(&why) ? 'y' : 'n';
  char byte = 0;
  if (::write(ready, &said, 1) != 1 || ::read(go, &byte, 1) != 1) _exit(2);
  _exit(w.close(&why) ? 0 : 1);
}

// The drafts that killed writers left are removed by the next writer's pass; a draft
// that a live writer holds, in this process or another program, is never touched, and
// its writer publishes it whole afterwards.
TEST_F(OutboxTest, DraftsOfKilledWritersGoAndThoseOfLiveWritersStay) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  platform::ManualClock killed_clock(2025, 9, 3, 14, 30, 25, 17), live_clock(2025, 9, 3, 14, 30, 26, 0);
  const pid_t killed = writer_process(*paths_, killed_clock, ready[1], go[0]);
  const pid_t live = writer_process(*paths_, live_clock, ready[1], go[0]);
  char said[2] = {};
  ASSERT_EQ(::read(ready[0], &said[0], 1), 1);
  ASSERT_EQ(::read(ready[0], &said[1], 1), 1);
  ASSERT_EQ(std::string(said, 2), "yy");
  platform::ManualClock own_clock(2025, 9, 3, 14, 30, 27, 0);
  OutboxWriter own(own_clock, *paths_);  // a live writer of this process
  own.set_date("20250903");
  ASSERT_TRUE(own.open(&why)) << why;  // its pass finds every other writer live
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302517.tmp", "2025090314302600.tmp", "2025090314302700.tmp"}));
  ::kill(killed, SIGKILL);
  ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);

  OutboxWriter next(clock_, *paths_);  // 14:30:25.17, the killed writer's hundredth
  next.set_date("20250903");
  ASSERT_TRUE(next.open(&why)) << why;
  EXPECT_EQ(next.file_name(), "\\VornelInformatica\\Sincronizar\\2025090314302518.txt");  // its name stays taken
  write_records(next, 1);
  ASSERT_TRUE(next.close(&why)) << why;
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302518.txt", "2025090314302600.tmp", "2025090314302700.tmp"}));

  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  write_records(own, 2);
  ASSERT_TRUE(own.close(&why)) << why;
  EXPECT_EQ(names(), (std::vector<std::string>{"2025090314302518.txt", "2025090314302600.txt", "2025090314302700.txt"}));
  EXPECT_EQ(read_file(outbox() / "2025090314302600.txt"), "L001=TESTE01|000001|&");
  EXPECT_EQ(read_file(outbox() / "2025090314302700.txt"), "L001=TESTE01|000001|&L002=TESTE01|000002|&");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A file shows only once the store files' changes made before it are durable: when the
// flush point before its publish reports a group lost during the pass, the file is not
// published and the pass fails with the status; a loss before the pass is not its own.
TEST_F(OutboxTest, AStoreGroupLostDuringThePassKeepsTheFileFromShowing) {
  records::IndexedFile f(base_ / "F.VNL", records::testing::small_attributes());
  ASSERT_TRUE(f.open(records::OpenMode::kOutput).ok());
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");

  ASSERT_TRUE(f.write(records::testing::small_record("0001", "aaa", "001")).ok());
  records::set_before_commit([] { return false; });  // the group cannot be committed:
  f.close();                                          // lost before the pass
  records::set_before_commit({});
  ASSERT_TRUE(w.open(&why)) << why;
  write_records(w, 2);
  ASSERT_TRUE(w.close(&why)) << why;
  EXPECT_EQ(w.lines_published(), 2u);

  ASSERT_TRUE(f.open(records::OpenMode::kUpdate).ok());
  ASSERT_TRUE(w.open(&why)) << why;
  write_records(w, 3);
  ASSERT_TRUE(f.write(records::testing::small_record("0002", "aaa", "002")).ok());
  records::set_before_commit([] { return false; });
  EXPECT_FALSE(w.close(&why));
  records::set_before_commit({});
  EXPECT_NE(why.find("STATUS 30"), std::string::npos) << why;
  EXPECT_EQ(w.lines_published(), 0u);
  EXPECT_EQ(names(), std::vector<std::string>{"2025090314302517.txt"});  // the first pass's file only
  f.close();
}

// Marks follow the publish: a key is given back only once every line handed over
// before it lies in a published file; nothing is given back for lines of a file that
// failed, and what is left is dropped.
TEST_F(OutboxTest, MarksAreGivenBackOnlyForLinesInPublishedFiles) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  PendingMarks<int> marks;
  std::vector<int> marked;
  std::vector<std::size_t> names_when_marked;
  auto mark = [&](int key) {
    marked.push_back(key);
    names_when_marked.push_back(names().size());
  };
  // Keys 1..12, each carried by 100 lines.
  for (int key = 1; key <= 12; ++key) {
    write_records(w, 100);
    marks.add(key, w);
    marks.mark_published(w, mark);
    const std::vector<int> expected_now = key < 6 ? std::vector<int>{} : key < 11 ? std::vector<int>{1, 2, 3, 4, 5}
                                                                                  : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Line 501 opens the second file, after the first (keys 1-5) is published.
    ASSERT_EQ(marked, expected_now) << "after key " << key;
  }
  EXPECT_EQ(marks.size(), 2u);
  ASSERT_TRUE(w.close(&why));
  EXPECT_EQ(marks.mark_published(w, mark), 2u);
  EXPECT_EQ(marked.size(), 12u);
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const std::size_t files = marked[i] <= 5 ? 1 : marked[i] <= 10 ? 2 : 3;
    EXPECT_GE(names_when_marked[i], files) << "key " << marked[i] << " marked before its file was published";
  }

  // A pass whose second file cannot be written: the keys of the first file only.
  ASSERT_TRUE(w.open(&why));
  marked.clear();
  write_records(w, 300);
  marks.add(21, w);
  write_records(w, 200);
  marks.add(22, w);  // line 500: still in the open first file
  {
    FileSizeLimit limit(1000);
    for (int k = 0; k < 200; ++k) w.write_line(&why);
    marks.add(23, w);
    EXPECT_FALSE(w.close(&why));
  }
  marks.mark_published(w, mark);
  EXPECT_TRUE(marked.empty());  // the first file could not be published either
  EXPECT_EQ(marks.drop(), 3u);
  EXPECT_TRUE(marks.empty());
}

TEST_F(OutboxTest, MarksOfAFailedSecondFileAreNeverGivenBack) {
  OutboxWriter w(clock_, *paths_);
  w.set_date("20250903");
  ASSERT_TRUE(w.open(&why));
  PendingMarks<std::string> marks;
  std::vector<std::string> marked;
  write_records(w, 500);
  marks.add("first file", w);
  w.record().fill('z');  // 999-byte lines: the second file outgrows the limit
  {
    FileSizeLimit limit(50'000);
    ASSERT_TRUE(w.write_line(&why));  // publishes the first file, opens the second
    marks.mark_published(w, [&](const std::string& k) { marked.push_back(k); });
    for (int k = 0; k < 100; ++k) w.write_line(&why);
    marks.add("second file", w);
    EXPECT_FALSE(w.close(&why));
  }
  marks.mark_published(w, [&](const std::string& k) { marked.push_back(k); });
  EXPECT_EQ(marked, std::vector<std::string>{"first file"});
  EXPECT_EQ(marks.drop(), 1u);
  EXPECT_EQ(names().size(), 1u);
}

// A record built field by field: the tag, "|" before each field, "|&" at the end;
// text fields from the store lose their separators.
TEST(OutboxRecordTest, FieldsTextsAndTheSeparatorEdit) {
  OutboxWriter::Record area;
  area.fill('x');
  OutboxRecord r(area, "AUTOPAG");
  r.field("265").field("00001234").text("03").text("A&|").field("00000150E");
  r.end();
  EXPECT_EQ(r.size(), 39u);
  EXPECT_EQ(area.view().substr(0, 40), "AUTOPAG|265|00001234|03|Ae |00000150E|& ");
  EXPECT_EQ(area.view().find_first_not_of(' ', 39), std::string_view::npos);

  OutboxRecord joined(area, "CLIENTE");
  joined.field("N").append("20250903").end();
  EXPECT_EQ(area.view().substr(0, 20), "CLIENTE|N20250903|& ");

  std::string text = "R&D | S&A";
  separator_edit(text);
  EXPECT_EQ(text, "ReD   SeA");
}

}  // namespace
}  // namespace qir
