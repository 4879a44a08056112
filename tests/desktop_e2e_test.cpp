// The programs with the desktop front end (Qt's offscreen platform), against the console
// front end: the same daily log, the same clean end on a signal, and the choice of the
// front end by --front-end or by the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nothing, unsets) an environment variable for the programs this test
// starts, and puts it back when it goes.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string log_of(const ScratchFolder& dir, const char* yyyymmdd) {
  return read_file(dir.path() / "C" / "VornelInformatica" / "Logs" / ("LOGCRM_" + std::string(yyyymmdd) + ".txt"));
}

TEST(DesktopFrontEnd, WritesTheDailyLogByteForByteAsTheConsoleDoes) {
  EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
  ScratchFolder console_root, desktop_root;
  auto run_edition_a = [](const ScratchFolder& root, const char* front_end) {
    return run({bin("MonitorValmeraQIR").string(), "--root", root.path().string(), "--at", "2026-03-02T07:59:00",
                "--for", "13m", "--front-end", front_end});
  };
  const RunResult console = run_edition_a(console_root, "console");
  const RunResult desktop = run_edition_a(desktop_root, "desktop");
  ASSERT_EQ(console.exit_code, 0) << console.err;
  ASSERT_EQ(desktop.exit_code, 0) << desktop.err;
  const std::string log = log_of(console_root, "20260302");
  EXPECT_EQ(log.size(), 19u * 121);  // 3 start lines, 6 steps at 08:00:00 and 6 at 08:00:59, 4 at 08:10
  EXPECT_EQ(log_of(desktop_root, "20260302"), log);
  EXPECT_EQ(desktop.out, console.out);  // the status and console lines reach the terminal too
}

TEST(DesktopFrontEnd, SigintAndSigtermCloseTheMainWindowAndEndTheProgram) {
  EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchFolder dir;
    const int status = run_until_signal({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(),
                                         "--front-end", "desktop"},
                                        "Sistema inicializado ...\n", sig);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const fs::path logs = dir.path() / "C" / "VornelInformatica" / "Logs";
    const auto names = platform::testing::file_names(logs);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read_file(logs / names[0]).size(), 3u * 121);  // the three start lines
  }
}

TEST(DesktopFrontEnd, TheFrontEndIsAskedForOrChosenByTheDisplay) {
  EnvVar platform("QT_QPA_PLATFORM", std::nullopt);  // Qt's own choice: the X display
  struct Case {
    const char* front_end;  // nullptr: no --front-end
    std::optional<std::string> display, wayland;
    int exit_code;
    const char* said;  // on standard error (nullptr: nothing to look for)
  } cases[] = {
      {nullptr, std::nullopt, std::nullopt, 0, nullptr},                  // no display: the console
      {nullptr, std::string(""), std::string(""), 0, nullptr},            // empty is no display
      {nullptr, std::string(":9999"), std::nullopt, 2, "--front-end console"},  // a display: the desktop is tried
      {nullptr, std::nullopt, std::string("qir-none"), 2, "--front-end console"},
      {"console", std::string(":9999"), std::nullopt, 0, nullptr},
      {"desktop", std::nullopt, std::nullopt, 2, "--front-end console"},
      {"tela", std::nullopt, std::nullopt, 2, "expected desktop or console"},
  };
  for (const Case& c : cases) {
    EnvVar display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
    ScratchFolder dir;
    std::vector<std::string> args{bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--at",
                                  "2026-03-02T07:59:00", "--for", "30s"};
    if (c.front_end) args.insert(args.end(), {"--front-end", c.front_end});
    const RunResult r = run(args);
    const std::string what = std::string(c.front_end ? c.front_end : "(none)") + " DISPLAY=" +
                             c.display.value_or("(unset)") + " WAYLAND_DISPLAY=" + c.wayland.value_or("(unset)");
    EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.err;
    if (c.said) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << what << "\n" << r.err;
    }
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, "Sistema inicializado ...\n") << what;
    }
  }
}

TEST(DesktopFrontEnd, PressPressesTheStartWindowsButtonsOnEitherFrontEnd) {
  EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
  for (const char* front_end : {"console", "desktop"}) {
    ScratchFolder dir;
    auto edition_a = [&](const char* press) {
      return run({bin("MonitorValmeraQIR").string(), "--root", dir.path().string(), "--at", "2026-03-02T07:59:00",
                  "--for", "2h", "--front-end", front_end, "--press", press});
    };
    // SAIR at once: none of the day's runs, only the start lines in the log.
    RunResult r = edition_a("sair");
    EXPECT_EQ(r.exit_code, 0) << front_end << "\n" << r.err;
    EXPECT_EQ(r.out, "Sistema inicializado ...\n") << front_end;
    EXPECT_EQ(log_of(dir, "20260302").size(), 3u * 121) << front_end;

    r = edition_a("GERAR");
    EXPECT_EQ(r.exit_code, 2) << front_end;
    EXPECT_NE(r.err.find("--press GERAR: no such button"), std::string::npos) << r.err;
  }
}

TEST(DesktopFrontEnd, PicturesOfTheWindowsAreWrittenOnlyWithTheDesktop) {
  EnvVar offscreen("QT_QPA_PLATFORM", "offscreen");
  ScratchFolder dir;
  const fs::path pictures = dir.path() / "pictures";
  fs::create_directory(dir.path() / "root");
  std::vector<std::string> args{bin("MonitorTornaviQIR").string(), "--root", (dir.path() / "root").string(),
                                "--at", "2026-03-02T07:59:00", "--for", "30s", "--pictures", pictures.string(),
                                "--front-end", "desktop"};
  RunResult r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The main window at rest, and the log writer's window of the start-up, on screen for a moment.
  EXPECT_EQ(platform::testing::file_names(pictures),
            (std::vector<std::string>{"MonitorTornaviQIR.png", "MonitorTornaviQIR_99-LOG.png"}));
  EXPECT_EQ(read_file(pictures / "MonitorTornaviQIR.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  args.back() = "console";
  r = run(args);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--pictures"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qir::e2e
