// The install step as an IT person runs it on a store's PC (`cmake --install`, here into
// a scratch prefix): the programs, vnl, a systemd unit for each edition's monitor, the
// sysusers file and the example settings; each unit's command line runs the monitor
// with the example settings, and systemd-analyze finds nothing to say of the units
// (where it exists), and the sysusers file makes the user; the documentation goes with
// them, every page's links and pictures found where it is installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

// A program's path, looked up in PATH as a shell would; empty when there is none.
fs::path in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A unit file's "Key=value" lines (the last value of a key).
std::map<std::string, std::string> unit_keys(const fs::path& unit) {
  std::map<std::string, std::string> keys;
  std::stringstream lines(read_file(unit));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct Edition {
  const char* program;
  const char* other;
};
constexpr Edition kEditions[] = {{"MonitorValmeraQIR", "MonitorTornaviQIR"}, {"MonitorTornaviQIR", "MonitorValmeraQIR"}};

class Deploy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder;
    install_ = run({in_path("cmake").string(), "--install", build_dir().string(), "--prefix", prefix().string()});
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static fs::path prefix() { return scratch_->path() / "prefix"; }
  static fs::path unit(const char* program) {
    return prefix() / "lib" / "systemd" / "system" / (std::string(program) + ".service");
  }
  void SetUp() override { ASSERT_EQ(install_.exit_code, 0) << install_.out << install_.err; }

  static ScratchFolder* scratch_;
  static RunResult install_;
};
ScratchFolder* Deploy::scratch_ = nullptr;
RunResult Deploy::install_;

TEST_F(Deploy, TheInstallPutsTheProgramsTheUnitsTheUserAndTheExampleSettings) {
  for (const char* file : {"bin/MonitorValmeraQIR", "bin/MonitorTornaviQIR", "bin/QirNuvemSubir", "bin/vnl",
                           "lib/sysusers.d/qir.conf", "share/qir/qir.toml", "share/doc/qir_sync/README.md",
                           "lib/systemd/system/MonitorValmeraQIR.service",
                           "lib/systemd/system/MonitorTornaviQIR.service"})
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  EXPECT_NE(read_file(prefix() / "lib" / "sysusers.d" / "qir.conf").find("\nu qir "), std::string::npos);
  const RunResult version = run({(prefix() / "bin" / "vnl").string(), "--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
}

// The operating guide and the failures page, with the README that leads to them: each
// relative link or picture of an installed page names an installed file, and the pages
// that the IT person follows on the store's PC name no path of the build tree.
TEST_F(Deploy, TheDocumentationIsInstalledWithEveryPageAndPictureItLinksTo) {
  const fs::path doc = prefix() / "share" / "doc" / "qir_sync";
  for (const char* page : {"README.md", "docs/operating.md", "docs/failures.md"})
    EXPECT_TRUE(fs::is_regular_file(doc / page)) << page;
  std::size_t pictures = 0;
  const std::regex link(R"(\]\(([^)#\s]+)(#[^)]*)?\))");
  for (const auto& entry : fs::recursive_directory_iterator(doc)) {
    if (entry.path().extension() != ".md") continue;
    const std::string text = read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos) continue;
      if (target.ends_with(".png")) ++pictures;
      EXPECT_TRUE(fs::is_regular_file(entry.path().parent_path() / target))
          << entry.path().lexically_relative(doc) << " links to " << target;
    }
  }
  EXPECT_GE(pictures, 13u);  // the operating guide shows the windows
  for (const char* page : {"docs/operating.md", "docs/failures.md"})
    EXPECT_EQ(read_file(doc / page).find("build/"), std::string::npos) << page;
}

// Each unit: the settings file's path, the dedicated user, restart on failure but not
// on a refused start, a stop that leaves the monitor to end its command, output to the
// journal, never beside the other edition.
TEST_F(Deploy, EachUnitRunsItsMonitorAsQirWithTheSettingsFileRestartingOnFailureIntoTheJournal) {
  for (const Edition& e : kEditions) {
    SCOPED_TRACE(e.program);
    const auto keys = unit_keys(unit(e.program));
    const std::map<std::string, std::string> expected = {
        {"ExecStart", (prefix() / "bin" / e.program).string() + " --settings /etc/qir/qir.toml --front-end console"},
        {"User", "qir"},
        {"Group", "qir"},
        {"Restart", "on-failure"},
        {"KillMode", "mixed"},  // the monitor ends its wget itself, then exits
        {"TimeoutStopSec", "10"},
        {"RestartPreventExitStatus", "2"},
        {"StandardOutput", "journal"},
        {"StandardError", "journal"},
        {"Conflicts", std::string(e.other) + ".service"},
        {"WantedBy", "multi-user.target"},
    };
    for (const auto& [key, value] : expected) {
      ASSERT_TRUE(keys.count(key)) << key;
      EXPECT_EQ(keys.at(key), value) << key;
    }
    // The unit's documentation: the installed operating guide and failures page.
    ASSERT_TRUE(keys.count("Documentation"));
    const std::vector<std::string> docs = words(keys.at("Documentation"));
    EXPECT_EQ(docs.size(), 2u);
    for (const std::string& d : docs) {
      ASSERT_TRUE(d.starts_with("file://")) << d;
      EXPECT_TRUE(fs::is_regular_file(d.substr(7))) << d;
    }
  }
}

// The unit's command line, with the example settings (their root made a scratch folder)
// in place of /etc/qir/qir.toml, starts the monitor; in virtual time it ends by itself.
TEST_F(Deploy, EachUnitsCommandLineRunsTheMonitorWithTheExampleSettings) {
  ScratchFolder dir;
  fs::create_directory(dir.path() / "root");
  std::string settings = read_file(prefix() / "share" / "qir" / "qir.toml");
  const auto root_line = settings.find("root = \"/var/lib/qir/root\"");
  ASSERT_NE(root_line, std::string::npos) << settings;
  settings.replace(root_line, std::string("root = \"/var/lib/qir/root\"").size(), "root = \"root\"");
  platform::testing::write_file(dir.path() / "qir.toml", settings);
  for (const Edition& e : kEditions) {
    SCOPED_TRACE(e.program);
    std::vector<std::string> argv = words(unit_keys(unit(e.program)).at("ExecStart"));
    ASSERT_EQ(argv.size(), 5u);
    argv[2] = (dir.path() / "qir.toml").string();
    argv.insert(argv.end(), {"--at", "2026-03-02T07:58:00", "--for", "30s"});
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Sistema inicializado ..."), std::string::npos) << r.out;
  }
}

TEST_F(Deploy, SystemdAnalyzeVerifyFindsNothingToSayOfTheUnits) {
  const fs::path analyze = in_path("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "no systemd-analyze here: the units are not verified";
  for (const Edition& e : kEditions) {
    const RunResult r = run({analyze.string(), "verify", unit(e.program).string()});
    EXPECT_EQ(r.exit_code, 0) << e.program << ": " << r.out << r.err;
    // It says what it ignores (a key it cannot parse) and still ends with 0: any line
    // naming the unit is a fault.
    const std::string said = r.out + r.err;
    EXPECT_EQ(said.find(std::string(e.program) + ".service"), std::string::npos) << said;
  }
}

// The sysusers file, applied to a scratch system root, makes the user and group "qir".
TEST_F(Deploy, TheSysusersFileMakesTheUserAndGroupQir) {
  const fs::path sysusers = in_path("systemd-sysusers");
  if (sysusers.empty()) GTEST_SKIP() << "no systemd-sysusers here";
  ScratchFolder system_root;
  fs::create_directories(system_root.path() / "etc");
  const RunResult r = run({sysusers.string(), "--root=" + system_root.path().string(),
                           (prefix() / "lib" / "sysusers.d" / "qir.conf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(read_file(system_root.path() / "etc" / "passwd").starts_with("qir:x:")) << read_file(system_root.path() / "etc" / "passwd");
  EXPECT_TRUE(read_file(system_root.path() / "etc" / "group").starts_with("qir:x:")) << read_file(system_root.path() / "etc" / "group");
}

}  // namespace
}  // namespace qir::e2e
