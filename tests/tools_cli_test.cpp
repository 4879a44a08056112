// The tools' and programs' command lines as an IT person meets them: vnl create never
// empties an existing store file unless told to, statuses come with their meaning, a
// bad command line exits with code 2, as the programs' do, with a line on stderr that
// says what is wrong, and every one answers --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layouts/produto.h"
#include "qir_version.h"
#include "common/testing.h"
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
      {site, "--stall-body", "1"},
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

// A wrong command line of a program is a usage error: exit code 2, one line on stderr
// that says what is wrong, nothing on the console, and nothing started (no daily log).
TEST(ProgramCommandLine, UsageErrorsExitWith2AndSayWhatIsWrong) {
  ScratchFolder dir;
  const std::string root = dir.path().string();
  const fs::path missing = dir.path() / "none.toml";
  const fs::path bad_value = dir.path() / "bad.toml";
  testing::write_file(bad_value, "root = \"" + root + "\"\ndrive = \"CD\"\n");
  const std::string monitor_a = "MonitorValmeraQIR", monitor_b = "MonitorTornaviQIR", uploader = "QirNuvemSubir";
  const std::string jobs_a = "01-IMPORTAR, 02-VENDAS, 03-ENVIAR, 99-LOG";
  const std::string jobs_b = "01-IMPORTAR, 02-VENDAS, 03-ENVIAR, 04-ENTRADAS, 05-TRANSFERENCIAS, 99-LOG";
  const std::string jobs_uploader = "01-GERAR, 02-ENVIAR, 99-LOG";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string err;  // the whole of standard error, one line
  } cases[] = {
      {monitor_a, {"--job", "04-ENTRADAS"},
       "--job 04-ENTRADAS: a window that MonitorValmeraQIR never opens; its jobs: " + jobs_a},
      {monitor_a, {"--job", "05-TRANSFERENCIAS"},
       "--job 05-TRANSFERENCIAS: a window that MonitorValmeraQIR never opens; its jobs: " + jobs_a},
      {monitor_a, {"--job", "MonitorValmeraQIR"},
       "--job MonitorValmeraQIR: the start window, which runs until it is closed, is no job; its jobs: " + jobs_a},
      {monitor_b, {"--job", "MonitorTornaviQIR"},
       "--job MonitorTornaviQIR: the start window, which runs until it is closed, is no job; its jobs: " + jobs_b},
      {uploader, {"--job", "QirNuvemSubir"},
       "--job QirNuvemSubir: the start window, which runs until it is closed, is no job; its jobs: " + jobs_uploader},
      {monitor_a, {"--job", "03-ENVIARR"}, "--job 03-ENVIARR: no such window in MonitorValmeraQIR; its jobs: " + jobs_a},
      {monitor_b, {"--job", "03-ENVIARR"}, "--job 03-ENVIARR: no such window in MonitorTornaviQIR; its jobs: " + jobs_b},
      {uploader, {"--job", "03-ENVIARR"}, "--job 03-ENVIARR: no such window in QirNuvemSubir; its jobs: " + jobs_uploader},
      {monitor_a, {"--job", "02-VENDAS", "--set", "W-CHAMADA"},
       "--set W-CHAMADA: expected ITEM=VALUE, such as W-CHAMADA=GERAL"},
      {monitor_a, {"--job", "02-VENDAS", "--set", "=GERAL"}, "--set =GERAL: expected ITEM=VALUE, such as W-CHAMADA=GERAL"},
      {monitor_a, {"--set", "W-CHAMADA=GERAL"},
       "--set W-CHAMADA=GERAL: only with --job (the start window sets the common area itself)"},
      {monitor_a, {"--job", "02-VENDAS", "--set", "W-NADA=1"}, "--set W-NADA=1: no such common-area item"},
      {monitor_a, {"--press", "NADA", "--at", "2026-03-02T07:58:00", "--for", "30s"},
       "--press NADA: no such button in MonitorValmeraQIR"},
      {uploader, {"--press", "GERAR", "--press", "NADA", "--at", "2026-03-02T07:58:00"},
       "--press NADA: no such button in QirNuvemSubir"},
      {monitor_a, {"--settings", missing.string()},
       "MonitorValmeraQIR: settings file " + missing.string() + ": missing (no such file)"},
      {monitor_b, {"--settings", bad_value.string()},
       "MonitorTornaviQIR: settings file " + bad_value.string() +
           ", line 2: setting 'drive': one drive letter is expected"},
  };
  for (const Case& c : cases) {
    const std::string line = fmt::format("{} {}", c.program, fmt::join(c.args, " "));
    SCOPED_TRACE(line);
    std::vector<std::string> argv{bin(c.program).string(), "--front-end", "console"};
    if (c.args.front() != "--settings") argv.insert(argv.end(), {"--root", root});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "C" / "VornelInformatica" / "Logs"));  // nothing started
  }
  const RunResult r = run({vnl(), "bogus"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vnl: unknown subcommand 'bogus'; the subcommands: create, put, get, erase, dump, lock, bump, check, journal\n");
}

}  // namespace
}  // namespace qir::e2e
