// The tools' and programs' command lines as an IT person meets them: vnl create never
// empties an existing store file unless told to, statuses come with their meaning, a
// bad command line exits with code 2, as the programs' do, a wrong --job is said on
// stderr, and every one answers --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layouts/produto.h"
#include "qir_version.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

std::string vnl() { return bin("vnl").string(); }

// A copy of a filled product file: `vnl create` refuses it, leaving every byte; with
// --replace it empties it.
TEST(VnlCreate, AnExistingStoreFileIsRefusedUnlessReplaceIsGiven) {
  ScratchFolder dir;
  const std::string filled = (dir.path() / "PRODUTO.VNL").string();
  ASSERT_EQ(run({vnl(), "create", filled, "--layout", "PRODUTO"}).exit_code, 0);
  std::string records;
  for (int code = 1; code <= 500; ++code) {
    std::string r = layouts::produto::layout().initial;
    layouts::produto::kProCodigo.put(r, fmt::format("{:06}", code));
    records += r + "\n";
  }
  ASSERT_EQ(run({vnl(), "put", filled}, records).exit_code, 0);
  const fs::path copy = dir.path() / "copy" / "PRODUTO.VNL";
  fs::create_directory(copy.parent_path());
  fs::copy_file(filled, copy);
  const std::string bytes = read_file(copy);

  for (const std::vector<std::string>& how : {std::vector<std::string>{"--layout", "PRODUTO"},
                                              std::vector<std::string>{"--length", "10", "--key", "1:3"}}) {
    std::vector<std::string> argv{vnl(), "create", copy.string()};
    argv.insert(argv.end(), how.begin(), how.end());
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 1) << how[0];
    EXPECT_NE(r.err.find(copy.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--replace"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(copy), bytes) << how[0];
  }
  EXPECT_EQ(run({vnl(), "check", copy.string()}).out, copy.string() + ": 500 records, every key agrees\n");
  EXPECT_EQ(run({vnl(), "dump", copy.string()}).out, records);

  // Anything else at that name is refused too: it is not vnl's to empty.
  const fs::path other = dir.path() / "NOTES.TXT";
  platform::testing::write_file(other, "not a store file");
  EXPECT_EQ(run({vnl(), "create", other.string(), "--layout", "PRODUTO"}).exit_code, 1);
  EXPECT_EQ(read_file(other), "not a store file");

  const RunResult replaced = run({vnl(), "create", copy.string(), "--layout", "PRODUTO", "--replace"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(run({vnl(), "check", copy.string()}).out, copy.string() + ": 0 records, every key agrees\n");
  EXPECT_EQ(run({vnl(), "check", filled}).out, filled + ": 500 records, every key agrees\n");
}

// A status is printed with what it means.
TEST(VnlStatus, EachStatusComesWithItsMeaning) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "A.VNL").string(), none = (dir.path() / "NONE.VNL").string();
  ASSERT_EQ(run({vnl(), "create", file, "--length", "10", "--key", "1:3"}).exit_code, 0);
  ASSERT_EQ(run({vnl(), "put", file}, "AAA1234567\n").exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string said;
  } cases[] = {
      {{"get", file, "ZZZ"}, "", "vnl: key \"ZZZ\": status 23: no record with that key\n"},
      {{"put", file}, "AAA7654321\n", "vnl: line 1 key \"AAA\": status 22: a record with that key exists already\n"},
      {{"dump", none}, "", "vnl: " + none + ": status 35: no such file\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{vnl()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run(argv, c.input);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.said);
  }
}

// A bad command line of a tool exits with code 2 (CLI11's own codes are 100 and more),
// with a message on stderr; --help and --version exit with 0.
TEST(ToolCommandLine, ABadCommandLineExitsWith2) {
  ScratchFolder dir;
  const std::string file = (dir.path() / "A.VNL").string();
  const std::string site = bin("site-sim").string();
  const std::vector<std::string> bad[] = {
      {vnl()},
      {vnl(), "nosuch"},
      {vnl(), "get", file},
      {vnl(), "create", file, "--length", "ten", "--key", "1:3"},
      {vnl(), "dump", file, "--nosuch"},
      {site, "--nosuch"},
      {site, "--port", "70000"},
      {site, "--replies", (dir.path() / "none").string()},
      {site, "--fail", "x"},
      {site, "--stall", "1"},
  };
  for (const auto& argv : bad) {
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 2) << fmt::format("{}", fmt::join(argv, " "));
    EXPECT_NE(r.err, "") << fmt::format("{}", fmt::join(argv, " "));
  }
  for (const auto& argv : {std::vector<std::string>{vnl(), "--help"}, std::vector<std::string>{site, "--help"}})
    EXPECT_EQ(run(argv).exit_code, 0) << argv[0];
}

// Each program and tool answers --version with its name and the build's version.
TEST(Version, EachProgramAndToolAnswersVersion) {
  for (const char* name : {"MonitorValmeraQIR", "MonitorTornaviQIR", "QirNuvemSubir", "vnl", "site-sim"}) {
    const RunResult r = run({bin(name).string(), "--version"});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_TRUE(r.out.starts_with(fmt::format("{} {}", name, QIR_VERSION))) << r.out;
    EXPECT_EQ(r.err, "") << name;
  }
}

// A --job that names no window of the program is said on stderr, with the windows it has.
TEST(ProgramCommandLine, AWrongJobNameIsReportedOnStderr) {
  ScratchFolder root;
  for (const char* name : {"MonitorValmeraQIR", "MonitorTornaviQIR", "QirNuvemSubir"}) {
    const RunResult r = run({bin(name).string(), "--root", root.path().string(), "--job", "03-ENVIARR"});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_NE(r.err.find("--job 03-ENVIARR: no such window"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(name) == "QirNuvemSubir" ? "02-ENVIAR" : "03-ENVIAR"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << name;
  }
}

}  // namespace
}  // namespace qir::e2e
