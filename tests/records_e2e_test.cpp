// vnl against real store files: create (by keys or by layout), put, get, dump.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "layouts/histmov.h"
#include "platform/records/indexed_file.h"
#include "platform/records/page_damage.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
using namespace layouts;
namespace {

std::string vnl() { return bin("vnl").string(); }

TEST(Vnl, CreatePutGetDump) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "A.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--length", "10", "--key", "1:3", "--alt", "4:2:dup", "--alt", "6:2"}).exit_code, 0);

  // A refused record is named with its status; the others go in.
  RunResult put = run({vnl(), "put", file}, "CCC11aaxxx\nAAA11bbyyy\nBBB00cczzz\nAAA99ddqqq\nDDD00bbwww\nshort\nEEE11eeeee\n");
  EXPECT_EQ(put.exit_code, 1);
  EXPECT_NE(put.err.find("\"AAA\": status 22"), std::string::npos) << put.err;
  EXPECT_NE(put.err.find("\"DDD\": status 22"), std::string::npos) << put.err;
  EXPECT_NE(put.err.find("line 6"), std::string::npos) << put.err;

  EXPECT_EQ(run({vnl(), "dump", file}).out, "AAA11bbyyy\nBBB00cczzz\nCCC11aaxxx\nEEE11eeeee\n");
  EXPECT_EQ(run({vnl(), "dump", file, "--alt", "1"}).out, "BBB00cczzz\nCCC11aaxxx\nAAA11bbyyy\nEEE11eeeee\n");
  EXPECT_EQ(run({vnl(), "dump", file, "--alt", "3"}).exit_code, 2);

  RunResult got = run({vnl(), "get", file, "BBB"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "BBB00cczzz\n");
  RunResult none = run({vnl(), "get", file, "ZZZ"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("23"), std::string::npos);
  EXPECT_EQ(none.out, "");
}

// Records put while the writer of standard input pauses are committed at once: another
// program sees them while `vnl put` still waits for more.
TEST(Vnl, PutCommitsWhatItHasBeforeWaitingForMoreInput) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "T.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--length", "6", "--key", "1:6"}).exit_code, 0);
  FILE* writer = popen((vnl() + " put " + file).c_str(), "w");
  ASSERT_NE(writer, nullptr);
  std::fputs("000001\n000002\n000003\n", writer);
  std::fflush(writer);
  std::string seen;
  for (int i = 0; i < 500 && seen != "000001\n000002\n000003\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = run({vnl(), "dump", file}).out;
  }
  EXPECT_EQ(seen, "000001\n000002\n000003\n");
  std::fputs("000004\n", writer);
  EXPECT_EQ(pclose(writer), 0);
  EXPECT_EQ(run({vnl(), "dump", file}).out, "000001\n000002\n000003\n000004\n");
}

TEST(Vnl, CheckNamesEachFileWithItsCountOrItsFault) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "A.VNL").string(), none = (dir.path() / "NONE.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--length", "10", "--key", "1:3", "--alt", "4:2:dup"}).exit_code, 0);
  ASSERT_EQ(run({vnl(), "put", file}, "CCC11aaxxx\nAAA11bbyyy\n").exit_code, 0);
  const RunResult good = run({vnl(), "check", file});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, file + ": 2 records, every key agrees\n");
  const RunResult bad = run({vnl(), "check", file, none});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, file + ": 2 records, every key agrees\n" + none + ": does not open (status 35: no such file)\n");
}

// A store file cut short (a page less, or half of it): vnl check says so, naming the
// file and how short it is, and exits with 1; vnl dump and get report status 30 with
// the reason. No run ends with a signal.
TEST(Vnl, ACutFileIsNamedWithItsDamageNeverASignal) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "CUT.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--length", "200", "--key", "1:6", "--alt", "7:40:dup"}).exit_code, 0);
  std::string records;
  for (int i = 0; i < 2000; ++i) records += fmt::format("{:06}{:<40}{:<154}\n", i, "GRUPO " + std::to_string(i % 13), i);
  ASSERT_EQ(run({vnl(), "put", file}, records).exit_code, 0);
  const auto whole = std::filesystem::file_size(file);
  for (const std::uintmax_t size : {whole - 4096, whole / 2}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(file, size);
    const RunResult check = run({vnl(), "check", file});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.out, fmt::format("{}: does not open (status 30): damaged: the file holds {} bytes, and its last "
                                     "used page ends at byte {} (cut short)\n",
                                     file, size, whole));
    for (const std::vector<std::string>& args : {std::vector<std::string>{vnl(), "dump", file},
                                                 std::vector<std::string>{vnl(), "get", file, "000001"}}) {
      const RunResult r = run(args);
      EXPECT_EQ(r.exit_code, 1) << args[1];
      EXPECT_NE(r.err.find(file + ": status 30: damaged: the file holds"), std::string::npos) << r.err;
    }
  }
}

// Every store file of the sales export cut by one page: the program ends its job with
// exit code 0, the system's line alone on standard output, and one line naming each
// damaged file on standard error.
TEST(Vnl, EveryStoreFileCutByOnePageIsNamedByTheJobThatOpensIt) {
  ScratchFolder dir;
  const auto folder = dir.path() / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  std::filesystem::create_directories(folder);
  const std::vector<std::string> names{"PARAMET", "PRODUTO", "AUTOCOM", "AUTOITE", "HISTMOV"};
  for (const std::string& name : names) {
    const std::string file = (folder / (name + ".VNL")).string();
    ASSERT_EQ(run({vnl(), "create", file, "--layout", name}).exit_code, 0);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4096);
  }
  const RunResult r = run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--job", "02-VENDAS",
                           "--set", "W-CHAMADA=F8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string said;
  for (const std::string& name : names) {
    const auto size = std::filesystem::file_size(folder / (name + ".VNL"));
    said += fmt::format("Arquivo \\VornelInformatica\\QIR\\Arquivos\\{}.VNL danificado: tem {} bytes e sua "
                        "\u00faltima p\u00e1gina usada termina no byte {} (cortado) (status 30) !!!\n",
                        name, size, size + 4096);
  }
  EXPECT_EQ(r.out, "***** ERRO NA ABERTURA DOS ARQUIVOS *****\n");
  EXPECT_EQ(r.err, said);
}

// Records holding any byte (line feeds, carriage returns, NUL, bytes of 0x80 and above)
// go out with dump --hex and come back, byte for byte, with put --hex.
TEST(Vnl, HexDumpAndPutRoundTripAnyByte) {
  ScratchFolder dir;
  const std::string a = (dir.path() / "A.VNL").string(), b = (dir.path() / "B.VNL").string();
  for (const auto& f : {a, b}) ASSERT_EQ(run({vnl(), "create", f, "--length", "18", "--key", "1:2"}).exit_code, 0);
  // Record k: key "00".."15", then the bytes 16k .. 16k+15: all 256 of them in all.
  std::vector<std::string> records;
  std::string hex;
  for (int k = 0; k < 16; ++k) {
    std::string r = fmt::format("{:02d}", k);
    for (int i = 0; i < 16; ++i) r += static_cast<char>(16 * k + i);
    records.push_back(r);
    for (unsigned char c : r) hex += fmt::format("{:02X}", c);
    hex += '\n';
  }
  ASSERT_EQ(run({vnl(), "put", a, "--hex"}, hex).exit_code, 0);
  const RunResult dumped = run({vnl(), "dump", a, "--hex"});
  EXPECT_EQ(dumped.exit_code, 0);
  EXPECT_EQ(dumped.out, hex);

  RunResult put = run({vnl(), "put", b, "--hex"}, dumped.out);
  EXPECT_EQ(put.exit_code, 0) << put.err;
  records::IndexedFile f(b, records::Attributes{18, records::Key{1, 2}, {}});
  ASSERT_EQ(f.open(records::OpenMode::kInput), records::kOk);
  for (const std::string& r : records) {
    std::string area = r.substr(0, 2) + std::string(16, ' ');
    ASSERT_EQ(f.read(area), records::kOk);
    EXPECT_EQ(area, r);
  }
  EXPECT_EQ(run({vnl(), "get", b, "10", "--hex"}).out, hex.substr(10 * 37, 37));

  // Lowercase digits load too; a line that is not hexadecimal is named and refused.
  put = run({vnl(), "put", b, "--hex"}, "3939" + std::string(32, 'a') + "\n39zz\n");
  EXPECT_EQ(put.exit_code, 1);
  EXPECT_NE(put.err.find("line 2: not two hexadecimal digits a byte"), std::string::npos) << put.err;
  EXPECT_EQ(run({vnl(), "get", b, "99"}).out, "99" + std::string(16, '\xAA') + "\n");
}

TEST(Vnl, MissingFileFails) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "NONE.VNL").string();
  for (const char* cmd : {"dump", "put"}) {
    RunResult r = run({vnl(), cmd, file});
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_NE(r.err.find("35"), std::string::npos) << cmd;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Vnl, CreateByLayoutGivesTheLayoutsAttributes) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "HISTMOV.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--layout", "histmov"}).exit_code, 0);
  records::Attributes a;
  ASSERT_TRUE(records::read_attributes(file, a).ok());
  EXPECT_EQ(a, histmov::layout().attributes);
  std::string rec = histmov::layout().initial;
  histmov::kHisProduto.put(rec, "000123");
  EXPECT_EQ(run({vnl(), "put", file}, rec + "\n").exit_code, 0);
  EXPECT_EQ(run({vnl(), "get", file, rec.substr(0, 21)}).out, rec + "\n");
  EXPECT_EQ(run({vnl(), "create", file, "--layout", "NOSUCH"}).exit_code, 2);
}

// A store file of 3,000 records of 200 bytes with two alternate keys, whose free-page
// table has lists (a thousand of its records rewritten after it was filled), made by vnl
// as the store system makes its files.
std::string record_line(int key, std::string_view group, int unique) {
  return fmt::format("{:06}{:<40}{:06}{:<148}\n", key, group, unique, fmt::format("data of {}", key));
}

const std::string& changed_file_bytes() {
  static const std::string bytes = [] {
    ScratchFolder dir;
    const std::string file = (dir.path() / "D.VNL").string();
    std::string filled, rewritten;
    for (int i = 0; i < 3000; ++i) filled += record_line(i, fmt::format("GRUPO {}", i % 13), i);
    for (int i = 0; i < 3000; i += 3) rewritten += record_line(i, fmt::format("OUTRO GRUPO {}", i % 7), i);
    if (run({vnl(), "create", file, "--length", "200", "--key", "1:6", "--alt", "7:40:dup", "--alt", "47:6"}).exit_code != 0 ||
        run({vnl(), "put", file}, filled).exit_code != 0 || run({vnl(), "put", file, "--rewrite"}, rewritten).exit_code != 0)
      throw std::runtime_error("the file to damage was not made");
    return read_file(file);
  }();
  return bytes;
}

// vnl's writing steps, each with what it writes.
struct WriteStep {
  const char* name;
  std::vector<std::string> args;  // after "vnl": the file goes in at 1
  std::string input;
};

const WriteStep kWriteSteps[] = {
    {"put", {"put"}, record_line(9999, "NOVO", 9999)},
    {"put --rewrite", {"put", "--rewrite"}, record_line(10, "MUDADO", 10)},
    {"erase", {"erase", "001500"}, ""},
};

class DamageAWriteMeets : public ::testing::TestWithParam<records::testing::PageDamage> {};

// Damage that a change would trust or spread (the free-page table's lists and pages, a
// live page listed as free, a page whose bounds or keys disagree with their nodes) met by
// each of vnl's writing steps: no signal, no wait, status 30 and a line naming the file
// as damaged before anything is written (the file's open checks it), not a byte of the
// file changed, and the next writer not kept waiting. vnl check names the damage.
TEST_P(DamageAWriteMeets, EachWriteStepSaysTheFileIsDamagedAndWritesNothing) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "D.VNL").string();
  // A step that says the file is damaged at its open leaves its input unread: a write
  // to it then fails, instead of ending this test by SIGPIPE.
  struct IgnorePipe {
    IgnorePipe() { std::signal(SIGPIPE, SIG_IGN); }
    ~IgnorePipe() { std::signal(SIGPIPE, SIG_DFL); }
  } ignore_pipe;
  for (const WriteStep& step : kWriteSteps) {
    SCOPED_TRACE(step.name);
    std::filesystem::remove(file);
    platform::testing::write_file(file, changed_file_bytes());
    GetParam().apply(file);
    const std::string damaged = read_file(file);
    // A bound for a test that would otherwise wait for ever (timeout ends it: 124).
    std::vector<std::string> args{"/usr/bin/timeout", "60", vnl()};
    args.insert(args.end(), step.args.begin(), step.args.end());
    args.insert(args.begin() + 4, file);
    const RunResult writer = run(args, step.input);
    EXPECT_EQ(writer.exit_code, 1) << (writer.exit_code > 128 ? "ended by a signal: " : "") << writer.err;
    EXPECT_NE(writer.err.find(file + ": damaged store file: "), std::string::npos) << writer.err;
    EXPECT_NE(writer.err.find("status 30"), std::string::npos) << writer.err;
    EXPECT_TRUE(read_file(file) == damaged) << "the damaged file was written";
    const RunResult next = run({"/usr/bin/timeout", "60", vnl(), "put", file}, record_line(8888, "OUTRO", 8888));
    EXPECT_EQ(next.exit_code, 1) << "the next writer waited for the file, or wrote it: " << next.err;
    EXPECT_NE(next.err.find(file + ": damaged store file: "), std::string::npos) << next.err;
  }
  const RunResult check = run({vnl(), "check", file});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out.rfind(file + ": ", 0), 0u) << check.out;
  EXPECT_NE(check.out.find("damaged"), std::string::npos) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageAWriteMeets, ::testing::ValuesIn(records::testing::page_damages()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace qir::e2e
