// A program stopped at work, by a signal of any kind, and the run after it: no command
// outlives its program, a post whose sender is gone does not go on, a stop starts no
// command but lets a post under way get its answer, a second stop signal ends the
// program at once, and work that ends after a stop keeps its log lines. Real programs,
// real wget and the site simulator; every outbox file reaches the site once in the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layouts/produto.h"
#include "layouts/testing.h"
#include "platform/locked_file.h"
#include "platform/records/test_support.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "uploader/export_files.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using platform::testing::file_names;
using platform::testing::write_file;

// A guard against a hang, never a measure.
constexpr std::chrono::seconds kGuard{60};
// How long a command may take to die with its program (it dies at once).
constexpr std::chrono::seconds kDies{3};

std::string with_status(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return fmt::format("killed by signal {}", WTERMSIG(*status));
  return fmt::format("exit code {}", WEXITSTATUS(*status));
}

// A root with its outbox, and the site at port 59000 of a loopback address of its own:
// the maker's server, which the uploader posts to, and edition B under "TESTE".
class Stop : public ::testing::Test {
 protected:
  Stop() {
    fs::create_directories(outbox());
    fs::create_directories(posts());
    fs::create_directories(dir.path() / "replies");
  }
  fs::path root() const { return dir.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  fs::path posts() const { return dir.path() / "posts"; }
  fs::path err() const { return dir.path() / "err.txt"; }
  SiteSimOptions site_options(std::vector<std::string> flags) const {
    return {dir.path() / "replies", posts(), "", 0, std::move(flags)};
  }
  fs::path settings(const SiteSim& site) const {
    const fs::path file = dir.path() / "settings.toml";
    write_file(file, fmt::format("root = \"root\"\nwget = \"wget\"\ncommand-timeout = 60\nmaker-host = \"{0}\"\n"
                                 "tornavi-host = \"{0}\"\n",
                                 site.host()));
    return file;
  }
  // Edition B's upload job, and the uploader's.
  static std::vector<std::string> monitor_upload(const fs::path& settings) {
    return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "03-ENVIAR", "--set",
            "W-AMBIENTE=TESTE"};
  }
  static std::vector<std::string> uploader_upload(const fs::path& settings) {
    return {bin("QirNuvemSubir").string(), "--settings", settings.string(), "--job", "02-ENVIAR"};
  }
  // Outbox files `first` to `first + n - 1` of the same minute, each with bytes of its own.
  std::vector<std::string> add_outbox_files(int n, int first = 0) {
    std::vector<std::string> contents;
    for (int i = first; i < first + n; ++i) {
      contents.push_back(fmt::format("L001=VENDAS|{:06}|20240229|265|00000025000|000000833|000001000|&", i));
      write_file(outbox() / name(i), contents.back());
    }
    return contents;
  }
  static std::string name(int i) { return fmt::format("20240301081000{:02}.txt", i); }

  ScratchFolder dir;
};

// ---- Item: no command outlives its program.

struct Ending {
  const char* name;
  std::vector<int> signals;  // sent one after the other, each once the one before was taken
  bool stop;                 // a stop (exit code 0), not an end by the last signal
};
void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class CommandsEndWithTheirProgram : public Stop, public ::testing::WithParamInterface<Ending> {};

// The monitor's upload posts a file larger than what the loopback's buffers hold, and the
// site reads none of its body for two minutes: the site cannot have the body while the
// program is alive. However the program ends, its wget ends with it; a program that was
// killed leaves no post going on at the site, and a stopped one either gets its answer
// (its wget's own retry may come through within the grace) or ends its wget. Either way
// the file is at the site or in the outbox, never both, and the uploader's upload then
// sends what is left: the site has the file once.
TEST_P(CommandsEndWithTheirProgram, APostWhoseSenderIsGoneDoesNotGoOnAndTheNextUploadSendsItOnce) {
  const Ending& e = GetParam();
  std::string body;
  const std::string line = "L001=VENDAS|000100|20240229|265|00000025000|000000833|000001000|&";
  while (body.size() < (32u << 20)) body += line;
  write_file(outbox() / name(0), body);
  SiteSim site(site_options({"--stall-body", "1:120", "--arrivals"}));
  const fs::path s = settings(site);

  RunningProgram monitor(monitor_upload(s), err());
  ASSERT_TRUE(site.wait_for_arrival(1));
  const std::vector<pid_t> wget = processes_naming((outbox() / name(0)).string());
  ASSERT_EQ(wget.size(), 1u);
  for (int sig : e.signals) {
    monitor.signal(sig);
    if (sig != e.signals.back()) {
      ASSERT_TRUE(signal_taken(monitor.pid(), sig, kGuard));
    }
  }
  const auto status = monitor.wait(kGuard);
  ASSERT_TRUE(status);
  if (e.stop) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << with_status(status);
  } else {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == e.signals.back()) << with_status(status);
  }
  EXPECT_TRUE(ended(wget[0], kDies)) << "wget outlives its program";
  ASSERT_TRUE(ended(wget[0], kGuard));

  const std::vector<std::string> at_site = site.posted("WRT_BANCO");
  const bool in_outbox = fs::exists(outbox() / name(0));
  if (!e.stop) {
    EXPECT_TRUE(at_site.empty()) << "the dead program's post went on";
  }
  EXPECT_EQ(at_site.size() + (in_outbox ? 1 : 0), 1u);

  const RunResult next = run(uploader_upload(s));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  const std::vector<std::string> sent = site.posted("WRT_BANCO");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0] == body);
  EXPECT_TRUE(file_names(outbox()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CommandsEndWithTheirProgram,
    ::testing::Values(Ending{"kill_9", {SIGKILL}, false}, Ending{"SIGHUP", {SIGHUP}, true},
                      Ending{"SIGQUIT", {SIGQUIT}, true}, Ending{"SIGTERM_then_SIGINT", {SIGTERM, SIGINT}, false}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// ---- Item: a stop starts no command, and lets a post under way get its answer.

// The uploader's upload of three files, stopped while the site holds its first post's
// answer for 2 s: that post gets its answer and its file goes; no other post starts,
// and the two files left get no numbered line and no diagnostic. The next upload sends
// those two: the site has each file once.
TEST_F(Stop, APostUnderWayGetsItsAnswerAndNoOtherStarts) {
  const std::vector<std::string> files = add_outbox_files(3);
  SiteSim site(site_options({"--stall", "1:2", "--arrivals"}));
  const fs::path s = settings(site);

  RunningProgram uploader(uploader_upload(s), err());
  EXPECT_EQ(uploader.next_line(), "000001: " + name(0));
  ASSERT_TRUE(site.wait_for_arrival(1));
  uploader.signal(SIGTERM);
  const auto status = uploader.wait(kGuard);
  ASSERT_TRUE(status && WIFEXITED(*status)) << with_status(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(uploader.next_line().has_value());  // no line for the files that no post was started for
  EXPECT_EQ(read_file(err()), "");
  EXPECT_EQ(site.posted("WRT_BANCO"), std::vector<std::string>{files[0]});
  EXPECT_EQ(file_names(outbox()), (std::vector<std::string>{name(1), name(2)}));

  const RunResult next = run(uploader_upload(s));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out, "000001: " + name(1) + "\n000002: " + name(2) + "\n");
  EXPECT_EQ(site.posted("WRT_BANCO"), files);
  EXPECT_TRUE(file_names(outbox()).empty());
}

// A site that does not answer within the grace: the post is ended and the program ends
// within the service's stop time-out (10 s); the file stays for the next upload (what
// the site did with the body is the boundary that docs/failures.md names).
TEST_F(Stop, APostLeftWithoutAnAnswerIsEndedWithinTheStopTimeOut) {
  add_outbox_files(2);
  SiteSim site(site_options({"--stall", "1:120", "--arrivals"}));
  RunningProgram monitor(monitor_upload(settings(site)), err());
  ASSERT_TRUE(site.wait_for_arrival(1));
  const std::vector<pid_t> wget = processes_naming((outbox() / name(0)).string());
  monitor.signal(SIGTERM);
  const auto status = monitor.wait(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "not ended within the stop time-out";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << with_status(status);
  for (pid_t pid : wget) EXPECT_TRUE(ended(pid, kDies));
  EXPECT_EQ(file_names(outbox()), (std::vector<std::string>{name(0), name(1)}));
  // The post that was started and ended says so; the file that none was started for, nothing.
  const std::string diagnostics = read_file(err());
  EXPECT_NE(diagnostics.find(name(0) + " não enviado (RETORNO 9012"), std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find(name(1)), std::string::npos) << diagnostics;
}

// The uploader's upload waits for the batch file QIRTXT.bat, which another program's
// upload holds while its post runs (edition A's, whose long post through a slow line
// may take up to its command time-out: here the test holds the file's lock, as it
// does); a stop comes meanwhile. The wait ends with it: the uploader ends within the
// service's stop time-out, starts no post, and says nothing of the file, which waits
// for the next upload. (It waited out the other program's hold: up to 90 s here.)
TEST_F(Stop, AStopEndsTheWaitForABatchFileThatAnotherProgramHolds) {
  const std::vector<std::string> files = add_outbox_files(1);
  SiteSim site(site_options({}));
  const fs::path s = settings(site);
  const fs::path batch = root() / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat";
  fs::create_directories(batch.parent_path());
  const int held = ::open(batch.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(platform::lock_whole_file(held, std::chrono::milliseconds(0)));

  RunningProgram uploader(uploader_upload(s), err());
  EXPECT_EQ(uploader.next_line(), "000001: " + name(0));  // then it waits for the batch file
  uploader.signal(SIGTERM);
  const auto status = uploader.wait(std::chrono::seconds(10));
  ::close(held);
  ASSERT_TRUE(status) << "not ended within the stop time-out";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << with_status(status);
  EXPECT_FALSE(uploader.next_line().has_value());
  EXPECT_EQ(read_file(err()), "");
  EXPECT_TRUE(site.requests().empty());

  const RunResult next = run(uploader_upload(s));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(site.posted("WRT_BANCO"), files);
  EXPECT_TRUE(file_names(outbox()).empty());
}

// ---- Item: a second stop signal, of any kind, ends the program at once.

struct SignalPair {
  const char* name;
  int first, second;
};
void PrintTo(const SignalPair& p, std::ostream* out) { *out << p.name; }

class SecondStopSignal : public Stop, public ::testing::WithParamInterface<SignalPair> {};

// The first signal stops the monitor while the site holds its post's answer (the post's
// grace runs); the second, of another kind, ends it at once, by that signal, and its
// wget with it.
TEST_P(SecondStopSignal, EndsTheProgramAtOnceWhateverItsKind) {
  const SignalPair& p = GetParam();
  add_outbox_files(1);
  SiteSim site(site_options({"--stall", "1:120", "--arrivals"}));
  RunningProgram monitor(monitor_upload(settings(site)), err());
  ASSERT_TRUE(site.wait_for_arrival(1));
  const std::vector<pid_t> wget = processes_naming((outbox() / name(0)).string());
  ASSERT_EQ(wget.size(), 1u);
  monitor.signal(p.first);
  ASSERT_TRUE(signal_taken(monitor.pid(), p.first, kGuard));
  monitor.signal(p.second);
  const auto status = monitor.wait(kGuard);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == p.second) << with_status(status);
  EXPECT_TRUE(ended(wget[0], kDies)) << "wget outlives its program";
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondStopSignal,
                         ::testing::Values(SignalPair{"SIGTERM_then_SIGINT", SIGTERM, SIGINT},
                                           SignalPair{"SIGINT_then_SIGTERM", SIGINT, SIGTERM},
                                           SignalPair{"SIGHUP_then_SIGTERM", SIGHUP, SIGTERM},
                                           SignalPair{"SIGQUIT_then_SIGHUP", SIGQUIT, SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalPair>& info) { return std::string(info.param.name); });

// ---- Item: work that ends after a stop keeps its log lines.

// The uploader's register export waits for a product that the store system holds; a
// stop comes meanwhile. The export ends once the product is let go, and every log line
// after the stop is in the daily log and on the console, as in a run without a stop.
TEST_F(Stop, WorkThatEndsAfterAStopKeepsItsLogLines) {
  const platform::Paths paths(root());
  for (std::size_t i = 0; i < uploader::kStoreFiles; ++i)
    layouts::testing::make_store_file(paths, uploader::ExportFiles::layout(static_cast<uploader::StoreFile>(i)));
  // Enough products that their export takes about a second, well past the moment the
  // stop is taken (a stop during a wait for a record that another program holds ends the
  // program there: platform/stop.h; this one comes while the export works).
  constexpr int kProducts = 30000;
  std::vector<std::string> products;
  for (int code = 1; code <= kProducts; ++code) {
    std::string r = layouts::produto::layout().initial;
    layouts::produto::kProCodigo.put(r, fmt::format("{:06}", code));
    products.push_back(r);
  }
  layouts::testing::make_store_file(paths, layouts::produto::layout(), products);
  fs::create_directories(root() / "C" / "VornelInformatica" / "Logs");  // as the uploader's start makes it

  RunningProgram uploader({bin("QirNuvemSubir").string(), "--root", root().string(), "--at", "2026-03-02T14:05:09",
                           "--job", "01-GERAR", "--set", "W-CHAMADA=GERAL"},
                          err());
  std::vector<std::string> console;
  for (auto line = uploader.next_line(); line; line = uploader.next_line()) {
    console.push_back(*line);
    if (*line == "140509  -> PRODUTO") break;
  }
  ASSERT_EQ(console.back(), "140509  -> PRODUTO");  // the products' export works now
  uploader.signal(SIGTERM);
  ASSERT_TRUE(signal_taken(uploader.pid(), SIGTERM, kGuard));
  for (auto line = uploader.next_line(); line; line = uploader.next_line()) console.push_back(*line);
  const auto status = uploader.wait(kGuard);
  ASSERT_TRUE(status && WIFEXITED(*status)) << with_status(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(err());

  const std::vector<std::string> lines{" -> INICIO",   " -> TABELAS",      " -> Tabelas atualizadas !!!",
                                       " -> PRODUTO",  " -> CLIENTES",     " -> FORNECEDORES",
                                       " -> QIRTXT.TXT GERADO"};
  // Each line as the console and the log give it: the clock's time (it runs on while the
  // products go out), a blank, the text.
  ASSERT_EQ(console.size(), lines.size()) << fmt::format("{}", fmt::join(console, "\n"));
  std::string log;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string time = console[i].substr(0, 6);
    EXPECT_EQ(console[i], time + " " + lines[i]);
    EXPECT_GE(time, "140509");
    log += log_record(time, lines[i]);
  }
  EXPECT_EQ(read_file(root() / "C" / "VornelInformatica" / "Logs" / "LOGCRM_20260302.txt"), log);
  EXPECT_FALSE(file_names(outbox()).empty());
}

}  // namespace
}  // namespace qir::e2e
