// The program's start and end, in this process: whatever way run_program ends (a bad
// command line, a refused start, a job run, the start window closed), the signals get
// back the dispositions they had, so that no handler is left that reaches the runtime
// after it is gone.
#include "programs/program_main.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "programs/windows.h"

namespace qir::programs {
namespace {

extern "C" void test_handler(int) {}

void (*disposition(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

TEST(RunProgram, EveryWayOutGivesTheSignalsBackAsTheyWere) {
  platform::testing::ScratchFolder root;
  const std::string r = root.path().string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"a bad option", {"--no-such-option"}, 2},
      {"a root that does not exist", {"--root", r + "/missing"}, kRootNotReady},
      {"a bad --at", {"--root", r, "--at", "yesterday"}, 2},
      {"a bad --for", {"--root", r, "--for", "soon"}, 2},
      {"a bad front end", {"--root", r, "--front-end", "gui"}, 2},
      {"--job with an unknown --set item", {"--root", r, "--front-end", "console", "--job", "99-LOG", "--set", "NO-ITEM=1"}, 2},
      {"--job with no such window", {"--root", r, "--front-end", "console", "--job", "NO-WINDOW", "--at", "2026-03-02T07:58:00"}, 2},
      {"--job run to its end", {"--root", r, "--front-end", "console", "--job", "99-LOG", "--at", "2026-03-02T07:58:00"}, 0},
      {"--press naming no button", {"--root", r, "--front-end", "console", "--at", "2026-03-02T07:58:00", "--for", "30s", "--press", "NO-BUTTON"}, 2},
      {"the start window run to its end", {"--root", r, "--front-end", "console", "--at", "2026-03-02T07:58:00", "--for", "30s"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE}) std::signal(sig, test_handler);
    std::vector<std::string> words{"MonitorValmeraQIR"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(run_program(static_cast<int>(words.size()), argv.data(),
                          {.name = "MonitorValmeraQIR",
                           .edition = Edition::kValmera,
                           .start_module = "MonitorValmeraQIR",
                           .register_windows = register_monitor_windows,
                           .jobs = job_windows(Edition::kValmera)}),
              c.code);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE}) EXPECT_EQ(disposition(sig), test_handler) << "signal " << sig;
  }
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) std::signal(sig, SIG_DFL);
}

// A stop signal that comes while the program starts, before its jobs can take it (here:
// while its windows are registered, after its settings were read): the program keeps
// the stop and ends as a stop between two jobs ends it, with exit code 0, and the job
// of --job does not begin. (The signal's default action ended it: exit by the signal,
// a core file for SIGQUIT.)
TEST(RunProgramDeathTest, AStopInTheStartIsAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::testing::ScratchFolder root;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    std::vector<std::string> words{"MonitorValmeraQIR", "--root", root.path().string(), "--front-end", "console",
                                   "--job", "02-VENDAS", "--at", "2024-03-01T08:10:00"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const ProgramSetup setup{.name = "MonitorValmeraQIR",
                             .edition = Edition::kValmera,
                             .start_module = "MonitorValmeraQIR",
                             .register_windows =
                                 [sig](Program& program) {
                                   register_monitor_windows(program);
                                   std::raise(sig);
                                 },
                             .jobs = job_windows(Edition::kValmera)};
    EXPECT_EXIT(
        {
          std::signal(sig, SIG_DFL);
          const std::filesystem::path console = root.path() / "console.txt";
          std::freopen(console.c_str(), "w", stdout);
          const int code = run_program(static_cast<int>(words.size()), argv.data(), setup);
          std::fflush(stdout);
          // The job did not begin: on this empty root it says that its store files did not open.
          std::_Exit(code == 0 && std::filesystem::file_size(console) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace qir::programs
