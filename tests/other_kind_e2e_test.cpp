// A store file, or a lock file beside it, in whose place stands no regular file (a named
// pipe left by a broken copy, a folder, a socket, a device): the store system's tool and
// the monitor's jobs end at once with a status and a line that names the file, never
// waiting for the pipe's other end. And a stop (SIGTERM) that comes while a job waits
// for a lock that another program holds ends the program there, with exit code 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/import_job.h"
#include "catalogue/test_support.h"
#include "common/places.h"
#include "platform/records/lock_file.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using platform::testing::kind_name;
using platform::testing::kOtherKinds;
using platform::testing::make_other_kind;
using platform::testing::OtherKind;

// Runs `argv` as run() does, killed after a minute: a step that waits for ever ends
// with 137 (SIGKILL: a stop would not end a program that ignores it).
RunResult run_bounded(std::vector<std::string> argv, const std::string& input = {}) {
  argv.insert(argv.begin(), {"/usr/bin/timeout", "-s", "KILL", "60"});
  return run(argv, input);
}

constexpr const char* kNotRegular = "not a regular file (a folder, a pipe, a device or a socket)";

// Every step of vnl on a store file of which one file of its set is no regular file.
TEST(OtherKindE2E, EveryVnlStepEndsAtOnceWithStatus30NamingTheFile) {
  for (const char* suffix : {"", ".lck", "-lock"}) {
    for (const OtherKind kind : kOtherKinds) {
      SCOPED_TRACE(fmt::format("{} in place of P.VNL{}", kind_name(kind), suffix));
      ScratchFolder dir;
      const std::string file = (dir / "P.VNL").string();
      const std::string vnl = bin("vnl").string();
      ASSERT_EQ(run({vnl, "create", file, "--length", "10", "--key", "1:4"}).exit_code, 0);
      ASSERT_EQ(run({vnl, "put", file}, "0001aaaaaa\n").exit_code, 0);
      fs::remove(file + suffix);
      ASSERT_TRUE(make_other_kind(file + suffix, kind));
      const std::string why = *suffix == '\0' ? kNotRegular : fmt::format("its lock file P.VNL{} is {}", suffix, kNotRegular);
      const std::string line = fmt::format("vnl: {}: status 30: {}\n", file, why);
      const struct {
        std::vector<std::string> args;
        std::string input;
      } steps[] = {
          {{"get", file, "0001"}, ""},      {{"dump", file}, ""}, {{"erase", file, "0001"}, ""},
          {{"put", file}, "0002bbbbbb\n"}, {{"lock", file, "0001", "--seconds", "0"}, ""},
      };
      for (const auto& s : steps) {
        std::vector<std::string> argv{vnl};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        const RunResult r = run_bounded(argv, s.input);
        EXPECT_EQ(r.exit_code, 1) << s.args[0] << (r.exit_code == 137 ? ": it waited" : "");
        EXPECT_EQ(r.err, line) << s.args[0];
      }
      const RunResult check = run_bounded({vnl, "check", file});
      EXPECT_EQ(check.exit_code, 1);
      EXPECT_EQ(check.out, fmt::format("{}: does not open (status 30): {}\n", file, why));
    }
  }
}

// The catalogue import of a monitor (a --job run) whose product file, or its record
// locks' file, is a named pipe: the job gives up at once with its console line, the
// diagnostic names the file, and the program ends with 0.
class OtherKindImport : public CatalogueStores {
 protected:
  OtherKindImport() : CatalogueStores("A01") {}
  RunResult import() {
    std::ofstream(scratch.path() / "settings.toml")
        << "root = \"" << root.string() << "\"\nvalmera-host = \"127.0.0.1:9\"\ncommand-timeout = 20\n";
    return run_bounded({bin("MonitorValmeraQIR").string(), "--settings", (scratch.path() / "settings.toml").string(),
                        "--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"});
  }
};

TEST_F(OtherKindImport, APipeInPlaceOfAStoreFileEndsTheJobAtOnceAndIsNamed) {
  const struct {
    const char* suffix;
    const char* why;
  } cases[] = {
      {"", "não é um arquivo comum (uma pasta, um pipe, um dispositivo ou um socket)"},
      {".lck", "não aberto: seu arquivo de travas PRODUTO.VNL.lck não é um arquivo comum (uma pasta, um pipe, um "
               "dispositivo ou um socket)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("PRODUTO.VNL{}", c.suffix));
    const fs::path file = store("PRODUTO") + c.suffix;
    const fs::path aside = scratch / "aside";
    fs::rename(file, aside);
    ASSERT_TRUE(make_other_kind(file, OtherKind::kPipe));
    const RunResult r = import();
    EXPECT_EQ(r.exit_code, 0) << (r.exit_code == 137 ? "the job waited\n" : "") << r.err;
    EXPECT_NE(r.out.find("***** ERRO NA ABERTURA DOS ARQUIVOS *****\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(fmt::format("Arquivo \\VornelInformatica\\QIR\\Arquivos\\PRODUTO.VNL {} (status 30) !!!\n", c.why)),
              std::string::npos)
        << r.err;
    fs::remove(file);
    fs::rename(aside, file);
  }
}

// The same import whose reply file (the byte file that wget fills and the import reads)
// is a named pipe: the import cannot empty it, says so at once, and the program ends.
TEST_F(OtherKindImport, APipeInPlaceOfTheReplyFileEndsTheJobAtOnce) {
  const auto reply = paths.host(places::kCatalogueReply);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(make_other_kind(*reply, OtherKind::kPipe));
  const RunResult r = import();
  EXPECT_EQ(r.exit_code, 0) << (r.exit_code == 137 ? "the job waited\n" : "") << r.err;
  EXPECT_NE(r.out.find(std::string(catalogue::kTempFailure) + "\n"), std::string::npos) << r.out;
}

// The store system holds the product file's writer lock (its own change under way, for
// as long as it takes) when the catalogue import comes to its first change: the import
// asks it to commit and waits. A stop (SIGTERM) during that wait ends the program at
// once, with exit code 0, and every store file stays whole.
class StopDuringALockWait : public CatalogueStores {
 protected:
  StopDuringALockWait() : CatalogueStores("A01") {}
};

TEST_F(StopDuringALockWait, ASigtermEndsTheWaitAndTheProgram) {
  std::vector<std::string> records;
  for (int i = 0; i < 20; ++i)
    records.push_back(catalogue::testing::reply_record(
        "PRODUTO", catalogue::testing::product_body(fmt::format("{:06}", 100000 + i), "PRODUTO")));
  serve("GET_SITE_GERAL_A01.txt", catalogue::testing::reply(records));
  SiteSim site(site_options());
  std::ofstream(scratch.path() / "settings.toml")
      << "root = \"" << root.string() << "\"\nvalmera-host = \"" << site.address() << "\"\ncommand-timeout = 20\n";
  // The store system's writer lock on the product file, and the lock file's shared
  // pages, where a writer that waits for it asks for a commit.
  const std::string lock_file = store("PRODUTO") + ".lck";
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock writer {};
  writer.l_type = F_WRLCK;
  writer.l_whence = SEEK_SET;
  writer.l_start = records::lockfile::kWriterByte;
  writer.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &writer), 0);
  records::lockfile::Shared* shared = records::lockfile::map_shared(fd);
  ASSERT_NE(shared, nullptr);

  RunningProgram monitor({bin("MonitorValmeraQIR").string(), "--settings", (scratch.path() / "settings.toml").string(),
                      "--job", "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"},
                         scratch / "out.txt", scratch / "err.txt");
  // The import has come to its first change and waits for the writer lock.
  for (int i = 0; i < 60000 && !records::lockfile::commit_requested(*shared); ++i) ::usleep(1000);
  ASSERT_TRUE(records::lockfile::commit_requested(*shared)) << read_file(scratch / "err.txt");
  monitor.signal(SIGTERM);
  const std::optional<int> status = monitor.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the program still waits after the stop";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(scratch / "err.txt");
  records::lockfile::unmap_shared(shared);
  ::close(fd);
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

}  // namespace
}  // namespace qir::e2e
