// The build's id in --version: cmake/build_id.cmake, which every build runs, takes the
// source tree's commit from git (or the id given), writes it only when it changed, and
// fails no build without git or without a checkout; the programs print it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/records/record_format.h"
#include "qir_version.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

namespace fs = std::filesystem;
using platform::testing::write_file;

// Runs git in `repo`; its standard output without the line end.
std::string git(const fs::path& repo, std::vector<std::string> args) {
  std::vector<std::string> argv{QIR_GIT, "-C", repo.string(), "-c", "user.name=Teste", "-c", "user.email=t@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class BuildId : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QIR_GIT).empty()) GTEST_SKIP() << "no git here";
    fs::create_directories(repo());
    git(repo(), {"init", "-q"});
    write_file(repo() / "a.txt", "um");
    git(repo(), {"add", "a.txt"});
    git(repo(), {"commit", "-q", "-m", "one"});
  }
  fs::path repo() const { return dir.path() / "repo"; }
  fs::path out() const { return dir.path() / "build_id.cpp"; }

  // Runs the script for `source` (with `extra` before -P); the id that it wrote.
  std::string script(const fs::path& source, std::vector<std::string> before = {}, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = before;
    argv.insert(argv.end(), {QIR_CMAKE, "-DSOURCE_DIR=" + source.string(), "-DOUT=" + out().string()});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-P", std::string(QIR_SOURCE_DIR) + "/cmake/build_id.cmake"});
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string text = read_file(out());
    const std::string head = "return \"";
    const std::size_t at = text.find(head);
    if (at == std::string::npos) return "(no id in " + text + ")";
    return text.substr(at + head.size(), text.find('"', at + head.size()) - at - head.size());
  }

  ScratchFolder dir;
};

TEST_F(BuildId, TheCommitOfTheSourceTreeAndAChangedFileOnlyWhenItChanged) {
  const std::string first = git(repo(), {"rev-parse", "--short=12", "HEAD"});
  EXPECT_EQ(script(repo()), first);
  // Nothing new: the file is not written again (its time set back shows any write).
  const auto long_ago = fs::last_write_time(out()) - std::chrono::hours(24);
  fs::last_write_time(out(), long_ago);
  EXPECT_EQ(script(repo()), first);
  EXPECT_EQ(fs::last_write_time(out()), long_ago);
  // Changes not committed, then a new commit: the id follows.
  write_file(repo() / "a.txt", "dois");
  EXPECT_EQ(script(repo()), first + "-dirty");
  git(repo(), {"commit", "-q", "-a", "-m", "two"});
  const std::string second = git(repo(), {"rev-parse", "--short=12", "HEAD"});
  EXPECT_NE(second, first);
  EXPECT_EQ(script(repo()), second);
  EXPECT_NE(fs::last_write_time(out()), long_ago);
}

TEST_F(BuildId, NoCheckoutOrNoGitGivesNoIdAndNoFailure) {
  fs::create_directories(dir.path() / "tarball");
  EXPECT_EQ(script(dir.path() / "tarball"), "");
  // A tarball unpacked inside another checkout does not take that checkout's commit.
  fs::create_directories(repo() / "unpacked");
  EXPECT_EQ(script(repo() / "unpacked"), "");
  // No git on the path.
  EXPECT_EQ(script(repo(), {QIR_CMAKE, "-E", "env", "PATH=" + (dir.path() / "nothing").string()}), "");
}

TEST_F(BuildId, AnIdGivenAtConfigureIsTakenWithOnlyTheCharactersOfAVersion) {
  EXPECT_EQ(script(repo(), {}, {"-DBUILD_ID=2026.3-7+pc1"}), "2026.3-7+pc1");
  EXPECT_EQ(script(repo(), {}, {"-DBUILD_ID=7\";rm -rf x;\""}), "7rm-rfx");
}

// The programs and tools print the id of their build. Built from this checkout, the id
// names its commit (as at the build: a commit made since, not yet built, fails this).
TEST(Version, TheBuildsIdFollowsTheVersion) {
  const std::string id = build_id();
  for (const char* name : {"MonitorValmeraQIR", "MonitorTornaviQIR", "QirNuvemSubir", "vnl"}) {
    const RunResult r = run({bin(name).string(), "--version"});
    EXPECT_EQ(r.exit_code, 0) << name;
    const std::string version = id.empty() ? QIR_VERSION : std::string(QIR_VERSION) + " build " + id;
    EXPECT_EQ(r.out, fmt::format("{} {} (record format {})\n", name, version, records::kRecordFormat));
  }
  if (std::string(QIR_GIT).empty()) GTEST_SKIP() << "no git here";
  const RunResult top = run({QIR_GIT, "-C", QIR_SOURCE_DIR, "rev-parse", "--short=12", "HEAD"});
  if (top.exit_code != 0) GTEST_SKIP() << "the source tree is no git checkout";
  EXPECT_EQ(id.substr(0, 12), top.out.substr(0, 12));
}

}  // namespace
}  // namespace qir::e2e
