// What the programs refuse at start: a settings path that names no file, a root that
// is no existing folder, and a setting that its use would refuse (a maker-host with a
// port). Each stops the program with exit code 2 and a message that names the path or
// the setting, before anything is made or run.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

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
  } cases[] = {
      {"--settings naming a folder", {"--settings", folder.string(), "--root", real_root.string()}, folder.string()},
      {"--settings naming no file", {"--settings", (dir.path() / "none.toml").string()}, (dir.path() / "none.toml").string()},
      {"--root naming no folder", {"--root", missing_root.string()}, missing_root.string()},
      {"--root naming a file", {"--root", a_file.string()}, a_file.string()},
      {"a settings file whose root does not exist", {"--settings", file_settings.string()}, missing_root.string()},
      {"a maker-host with a port", {"--settings", maker_port.string(), "--root", real_root.string()}, "'maker-host'"},
  };
  for (const char* program : {"MonitorValmeraQIR", "MonitorTornaviQIR", "QirNuvemSubir"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      std::vector<std::string> argv{bin(program).string()};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      argv.insert(argv.end(), {"--at", "2026-03-02T07:58:00", "--for", "30s"});
      const RunResult r = run(argv);
      EXPECT_EQ(r.exit_code, 2);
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

}  // namespace
}  // namespace qir::e2e
