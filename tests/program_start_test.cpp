// What the programs refuse at start: a settings path that names no file, a root that
// is no existing folder, a setting that its use would refuse (a maker-host with a
// port), and a --job that names no job or comes with --press. Each stops the program
// with a message that names the path, the setting or the option, before anything is
// made or run: exit code 2, which the service does not start again, or 3 for a root
// that does not exist yet (a mount not made yet), which it does.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

constexpr int kRootNotReady = 3;  // the service starts the program again after it

TEST(ProgramStart, ASettingsFolderOrAMissingRootIsRefusedNamingThePath) {
  ScratchFolder dir;
  const fs::path folder = dir.path() / "settings.d";
  fs::create_directory(folder);
  const fs::path missing_root = dir.path() / "qir-rot";  // a typo of the real root
  const fs::path real_root = dir.path() / "qir-root";
  fs::create_directory(real_root);
  const fs::path a_file = dir.path() / "root.txt";
  std::ofstream(a_file) << "not a folder";
  const fs::path file_settings = dir.path() / "missing-root.toml";
  std::ofstream(file_settings) << "root = \"qir-rot\"\n";
  const fs::path maker_port = dir.path() / "maker-port.toml";  // the maker's URLs add their own port
  std::ofstream(maker_port) << "maker-host = \"127.0.0.1:61406\"\n";

  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string named;  // the path the message names
    int exit_code;
  } cases[] = {
      {"--settings naming a folder", {"--settings", folder.string(), "--root", real_root.string()}, folder.string(), 2},
      {"--settings naming no file", {"--settings", (dir.path() / "none.toml").string()}, (dir.path() / "none.toml").string(), 2},
      {"--root naming no folder", {"--root", missing_root.string()}, missing_root.string(), kRootNotReady},
      {"--root naming a file", {"--root", a_file.string()}, a_file.string(), 2},
      {"a settings file whose root does not exist", {"--settings", file_settings.string()}, missing_root.string(),
       kRootNotReady},
      {"a maker-host with a port", {"--settings", maker_port.string(), "--root", real_root.string()}, "'maker-host'", 2},
      {"a bad --at and a missing root", {"--root", missing_root.string(), "--at", "2026-13-02T07:58:00"}, "--at", 2},
  };
  for (const char* program : {"MonitorValmeraQIR", "MonitorTornaviQIR", "QirNuvemSubir"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      std::vector<std::string> argv{bin(program).string()};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      argv.insert(argv.end(), {"--at", "2026-03-02T07:58:00", "--for", "30s"});
      const RunResult r = run(argv);
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(missing_root));
    }
  }
  // The same start with the root that exists runs.
  const RunResult r = run({bin("MonitorValmeraQIR").string(), "--root", real_root.string(), "--at",
                           "2026-03-02T07:58:00", "--for", "30s"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Sistema inicializado"), std::string::npos) << r.out;
}

// A root that does not exist at the start (its disk mounted late) ends the start with
// the code that the service starts again after; once the root is there, the next start runs.
TEST(ProgramStart, ARootThatDoesNotExistYetEndsWithTheCodeThatTheServiceRetries) {
  ScratchFolder dir;
  const fs::path root = dir.path() / "mnt" / "qir-root";
  const std::vector<std::string> argv{bin("MonitorValmeraQIR").string(), "--root", root.string(), "--at",
                                      "2026-03-02T07:58:00", "--for", "30s", "--front-end", "console"};
  const RunResult early = run(argv);
  EXPECT_EQ(early.exit_code, kRootNotReady);
  EXPECT_EQ(early.err, "MonitorValmeraQIR: root folder " + root.string() + " does not exist (not mounted yet?): not started\n");
  EXPECT_EQ(early.out, "");
  EXPECT_FALSE(fs::exists(root));
  fs::create_directories(root);  // the mount made
  const RunResult later = run(argv);
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_NE(later.out.find("Sistema inicializado"), std::string::npos) << later.out;
}

// --job with an empty name, and --press with --job (a job window has none of the start
// window's buttons), are usage errors: exit code 2, one line on standard error, and
// nothing made, run or logged in the root.
TEST(ProgramStart, AnEmptyJobOrAPressWithAJobIsAUsageError) {
  ScratchFolder dir;
  const fs::path root = dir.path() / "root";
  fs::create_directory(root);
  const struct Program {
    const char* name;
    const char* job;
    const char* button;
    const char* jobs;
  } programs[] = {
      {"MonitorValmeraQIR", "02-VENDAS", "ATUALIZAR", "01-IMPORTAR, 02-VENDAS, 03-ENVIAR, 99-LOG"},
      {"MonitorTornaviQIR", "05-TRANSFERENCIAS", "ATUALIZAR",
       "01-IMPORTAR, 02-VENDAS, 03-ENVIAR, 04-ENTRADAS, 05-TRANSFERENCIAS, 99-LOG"},
      {"QirNuvemSubir", "02-ENVIAR", "ENVIAR", "01-GERAR, 02-ENVIAR, 99-LOG"},
  };
  for (const Program& p : programs) {
    const struct Case {
      std::vector<std::string> options;
      std::string said;
    } cases[] = {
        {{"--job", ""}, fmt::format("--job '': no job named; its jobs: {}\n", p.jobs)},
        {{"--job", p.job, "--press", p.button},
         fmt::format("--press {}: only without --job (the buttons are the start window's, which --job {} does not "
                     "open)\n",
                     p.button, p.job)},
        {{"--press", p.button, "--job", p.job, "--set", "W-CHAMADA=GERAL"},
         fmt::format("--press {}: only without --job (the buttons are the start window's, which --job {} does not "
                     "open)\n",
                     p.button, p.job)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", p.name, fmt::join(c.options, " ")));
      std::vector<std::string> argv{bin(p.name).string(), "--root", root.string(), "--at", "2026-03-02T07:58:00",
                                    "--for", "30s", "--front-end", "console"};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      const RunResult r = run(argv);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, c.said);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(fs::is_empty(root));
    }
  }
}

}  // namespace
}  // namespace qir::e2e
