#include "platform/command.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/testing.h"

#include <chrono>
#include <thread>

namespace qir::platform {
namespace {
namespace fs = std::filesystem;

using platform::testing::read_file;
using platform::testing::write_file;

// A root with drive C, a batch folder, and a stand-in for wget that writes its working
// folder and arguments into a file beside the root and exits with a chosen code.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    fs::create_directories(root_ / "C" / "VornelInformatica" / "Temp");
    fake_wget_ = base_ / "fake-wget";
    write_file(fake_wget_, "#!/bin/sh\npwd > \"" + (base_ / "wget-args").string() +
                          "\"\nfor a in \"$@\"; do echo \"$a\"; done >> \"" + (base_ / "wget-args").string() +
                          "\"\nexit ${FAKE_WGET_EXIT:-0}\n");
    fs::permissions(fake_wget_, fs::perms::owner_all);
  }
  int run(const std::string& batch_line, const std::string& program = "") {
    write_file(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat", batch_line + std::string(20, ' ') + "\n");
    return runner(program).run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat" + std::string(40, ' '));
  }
  CommandRunner runner(const std::string& program = "", int timeout = 30) {
    return CommandRunner(paths_, program.empty() ? fake_wget_.string() : program, timeout,
                         [this](std::string_view line) { console_.emplace_back(line); });
  }
  std::string wget_args() { return read_file(base_ / "wget-args"); }

  testing::ScratchFolder base_;
  fs::path root_ = base_ / "root";
  fs::path fake_wget_;
  Paths paths_{root_};
  std::vector<std::string> console_;
};

TEST_F(CommandTest, RunsWgetWithMappedPathsInTheDriveFolder) {
  write_file(root_ / "C" / "VornelInformatica" / "Sincronizar" / "2026010112000000.txt", "L001=X|&");
  auto r = runner();
  write_file(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat",
        "\\VornelInformatica\\Qir\\WGET_1_11_4 --post-file \\VornelInformatica\\Sincronizar\\2026010112000000.txt "
        "\"http://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php\" --output-document=WGET.TXT  -t 2 -T 5 "
        "--no-cache --no-check-certificate     \n");
  ASSERT_EQ(r.run("cmd.exe /c c:\\vornelinformatica\\temp\\qirtxt.BAT"), 0);
  const fs::path c = fs::canonical(root_ / "C");
  const std::string expected = c.string() + "\n--max-redirect=0\n--post-file=" + (root_ / "C" / "VornelInformatica" / "Sincronizar" /
                                                                "2026010112000000.txt").string() +
                               "\nhttp://127.0.0.5:59000/Fontes_php/Valmera/WRT_BANCO.php\n--output-document=" +
                               (root_ / "C" / "WGET.TXT").string() +
                               "\n-t\n2\n-T\n5\n--no-cache\n--no-check-certificate\n";
  EXPECT_EQ(wget_args(), expected);
  EXPECT_TRUE(console_.empty());
}

TEST_F(CommandTest, ReturnsWgetsExitCode) {
  setenv("FAKE_WGET_EXIT", "8", 1);
  auto r = runner();
  write_file(root_ / "C" / "VornelInformatica" / "Temp" / "036_QIRTXT.bat", "\\VornelInformatica\\Qir\\wget.exe http://h/x\n");
  EXPECT_EQ(r.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\036_QIRTXT.bat"), 8);
  unsetenv("FAKE_WGET_EXIT");
}

// Wget's own output goes nowhere: the programs' console shows only their jobs' lines.
TEST_F(CommandTest, WgetsOwnOutputDoesNotReachTheConsole) {
  const fs::path chatty = base_ / "chatty-wget";
  write_file(chatty, "#!/bin/sh\nout=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                         "echo \"$out\" \"$err\" > \"" + (base_ / "outputs").string() + "\"\necho 'Connecting to 127.0.0.1:1... failed: Connection refused.'\n"
                         "echo 'Connecting to 127.0.0.1:1... failed: Connection refused.' >&2\nexit 4\n");
  fs::permissions(chatty, fs::perms::owner_all);
  EXPECT_EQ(run("\\VornelInformatica\\Qir\\WGET http://127.0.0.1:1/", chatty.string()), 4);
  EXPECT_EQ(read_file(base_ / "outputs"), "/dev/null /dev/null\n");
  EXPECT_TRUE(console_.empty());
}

TEST(ExitMeaning, NamesWgetsCodesAndTheRunnersOwn) {
  const std::pair<int, std::string_view> cases[] = {
      {4, "FALHA DE REDE"},
      {8, "O SERVIDOR RESPONDEU COM ERRO"},
      {CommandRunner::kRefused, "COMANDO RECUSADO"},
      {CommandRunner::kTimedOut, "TEMPO ESGOTADO"},
      {CommandRunner::kNotFound, "PROGRAMA OU ARQUIVO DE COMANDOS NAO ENCONTRADO"},
      {137, "COMANDO INTERROMPIDO POR SINAL"},
      {42, "RETORNO DESCONHECIDO"},
  };
  for (auto [code, meaning] : cases) EXPECT_EQ(exit_meaning(code), meaning) << code;
  for (int code = 1; code <= 8; ++code) EXPECT_NE(exit_meaning(code), "RETORNO DESCONHECIDO") << code;
}

TEST_F(CommandTest, RefusesWhatTheSystemDoesNotRun) {
  write_file(root_ / "outside.txt", "keep");
  write_file(root_ / "C" / "inside.txt", "keep");
  struct Case {
    const char* batch_line;
    const char* why;
  } cases[] = {
      {"C:\\Windows\\System32\\notepad.exe x", "another program"},
      {"D:\\VornelInformatica\\Qir\\WGET http://h/x", "wget on another drive"},
      {"\\VornelInformatica\\Qir\\WGET --post-file ..\\..\\..\\etc\\passwd http://h/x", "post file outside"},
      {"\\VornelInformatica\\Qir\\WGET --output-document=..\\..\\outside.txt http://h/x", "output outside"},
      {"\\VornelInformatica\\Qir\\WGET -O ..\\x http://h/x", "output outside, short form"},
      {"\\VornelInformatica\\Qir\\WGET -e robots=off http://h/x", "wget option not used by the system"},
      {"\\VornelInformatica\\Qir\\WGET --post-file a b.txt http://h/x", "stray argument"},
      {"\\VornelInformatica\\Qir\\WGET http://h/x & del inside.txt", "operator"},
      {"\\VornelInformatica\\Qir\\WGET http://h/%PATH%", "variable"},
      {"\\VornelInformatica\\Qir\\WGET \"http://h/x", "open quote"},
      {"DEL ..\\outside.txt", "delete outside"},
      {"DEL \\VornelInformatica\\*.txt", "wildcard"},
      {"DEL \\inside.txt \\inside.txt", "two files"},
      {"DEL \\VornelInformatica", "a folder"},
      {"DEL \\inside.txt /Q /Q", "the switch twice"},
      {"DEL \\inside.txt /S", "another switch"},
      {"DEL /Q", "no file"},
      {"C:\\VornelInformatica\\Temp\\QIRTXT.bat", "a batch from a batch"},
      {"", "empty batch"},
  };
  for (const auto& c : cases) {
    console_.clear();
    fs::remove(base_ / "wget-args");
    EXPECT_EQ(run(c.batch_line), CommandRunner::kRefused) << c.why;
    EXPECT_FALSE(fs::exists(base_ / "wget-args")) << c.why;
    ASSERT_EQ(console_.size(), 1u) << c.why;
    EXPECT_TRUE(console_[0].starts_with("CMD.EXE: comando recusado: ")) << console_[0];
  }
  EXPECT_EQ(read_file(root_ / "outside.txt"), "keep");
  EXPECT_EQ(read_file(root_ / "C" / "inside.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(root_ / "C" / "VornelInformatica"));
}

TEST_F(CommandTest, RefusesCommandLinesOtherThanCmdSlashC) {
  auto r = runner();
  for (const char* line : {"WGET http://h/x", "CMD.EXE /K x.bat", "CMD.EXE /C", "sh -c 'rm -rf /'",
                           "CMD.EXE /C ..\\..\\x.bat", "CMD.EXE /C x.bat & y.bat"}) {
    EXPECT_EQ(r.run(line), CommandRunner::kRefused) << line;
  }
  EXPECT_EQ(r.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\NONE.bat"), CommandRunner::kNotFound);
}

TEST_F(CommandTest, DeletesOneFileInsideTheRoot) {
  const fs::path sent = root_ / "C" / "VornelInformatica" / "Sincronizar" / "2026010112000000.txt";
  const fs::path other = root_ / "C" / "VornelInformatica" / "Sincronizar" / "2026010112000001.txt";
  write_file(sent, "x");
  write_file(other, "y");
  auto r = runner();
  EXPECT_EQ(r.run("CMD.EXE /C DEL \\vornelinformatica\\SINCRONIZAR\\2026010112000000.TXT     "), 0);
  EXPECT_FALSE(fs::exists(sent));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_NE(r.run("CMD.EXE /C DEL \\VornelInformatica\\Sincronizar\\2026010112000000.txt"), 0);
  // The quiet switch, after the file or before it, in either case.
  EXPECT_EQ(r.run("CMD.EXE /C DEL \\VornelInformatica\\Sincronizar\\2026010112000001.txt /Q"), 0);
  EXPECT_FALSE(fs::exists(other));
  write_file(other, "y");
  EXPECT_EQ(r.run("CMD.EXE /C DEL /q \\VornelInformatica\\Sincronizar\\2026010112000001.txt"), 0);
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(CommandTest, SplitsAsCmdSplitsSimpleArguments) {
  EXPECT_EQ(*split_command_words("  a  \"b c\"\td\"e f\"g  "),
            (std::vector<std::string>{"a", "b c", "de fg"}));
  EXPECT_EQ(*split_command_words("\"x&y|z<>^\""), (std::vector<std::string>{"x&y|z<>^"}));
  EXPECT_FALSE(split_command_words("a ^b"));
  EXPECT_FALSE(split_command_words("\"%x%\""));
}

TEST_F(CommandTest, TheWaitingHookRunsWhileTheProgramRuns) {
  // The stand-in waits until the hook has left a mark, so it can only end by itself
  // when the hook ran during its run.
  const fs::path mark = base_ / "mark";
  const fs::path waiting = base_ / "waiting-wget";
  write_file(waiting, "#!/bin/sh\nfor i in $(seq 300); do [ -e \"" + mark.string() +
                          "\" ] && exit 0; sleep 0.1; done\nexit 7\n");
  fs::permissions(waiting, fs::perms::owner_all);
  write_file(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat", "\\VornelInformatica\\Qir\\WGET http://h/x\n");
  auto r = runner(waiting.string());
  int calls = 0;
  r.set_waiting([&] {
    if (++calls == 1) write_file(mark, "x");
  });
  EXPECT_EQ(r.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat"), 0);
  EXPECT_GE(calls, 1);
}

// The state of process `pid` once it has ended or become a zombie ("" when gone), or
// its state after five seconds.
std::string state_when_ended(pid_t pid) {
  std::string state;
  for (int i = 0; i < 500; ++i) {
    state.clear();
    std::ifstream(fs::path("/proc") / std::to_string(pid) / "stat") >> state >> state >> state;
    if (state.empty() || state == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return state;
}

TEST_F(CommandTest, StopsACommandThatRunsPastTheTimeOut) {
  // The stand-in starts a child of its own in the background, as a stalled transfer would
  // keep a process busy, and never ends by itself.
  const fs::path pid_file = base_ / "child-pid";
  const fs::path slow = base_ / "slow-wget";
  write_file(slow, "#!/bin/sh\nsleep 60 &\necho $! > \"" + pid_file.string() + "\"\nwait\n");
  fs::permissions(slow, fs::perms::owner_all);
  write_file(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat", "\\VornelInformatica\\Qir\\WGET http://h/x\n");
  auto r = runner(slow.string(), 1);
  EXPECT_EQ(r.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat"), CommandRunner::kTimedOut);
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_NE(console_[0].find("interrompido"), std::string::npos);
  const pid_t child = std::stoi(read_file(pid_file));
  // The whole process group was stopped: the background child is gone too (or a zombie
  // awaiting its reaper, which kill(0) cannot tell apart, so look at its state).
  // The signal is sent; the child may need a moment to die under load.
  const std::string state = state_when_ended(child);
  EXPECT_TRUE(state.empty() || state == "Z") << state;
}

TEST_F(CommandTest, AStopEndsTheRunningCommandAndStartsNoOther) {
  // The stand-in keeps a child busy and never ends by itself; the stop comes once it runs.
  const fs::path pid_file = base_ / "child-pid";
  const fs::path slow = base_ / "slow-wget";
  write_file(slow, "#!/bin/sh\nsleep 600 &\necho $! > \"" + pid_file.string() + ".new\"\nmv \"" +
                       pid_file.string() + ".new\" \"" + pid_file.string() + "\"\nwait\n");
  fs::permissions(slow, fs::perms::owner_all);
  write_file(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat", "\\VornelInformatica\\Qir\\WGET http://h/x\n");
  auto r = runner(slow.string(), 600);
  r.set_stopping([&] { return fs::exists(pid_file); });
  EXPECT_EQ(r.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat"), CommandRunner::kStopped);
  const std::string state = state_when_ended(std::stoi(read_file(pid_file)));
  EXPECT_TRUE(state.empty() || state == "Z") << state;  // its whole process group ended

  // Once stopping, no wget starts; a DEL still runs.
  auto stopped = runner();
  stopped.set_stopping([] { return true; });
  EXPECT_EQ(stopped.run("CMD.EXE /C C:\\VornelInformatica\\Temp\\QIRTXT.bat"), CommandRunner::kStopped);
  EXPECT_FALSE(fs::exists(base_ / "wget-args"));
  EXPECT_EQ(stopped.run("CMD.EXE /C DEL C:\\VornelInformatica\\Temp\\QIRTXT.bat"), 0);
  EXPECT_FALSE(fs::exists(root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat"));
  EXPECT_TRUE(console_.empty());
  EXPECT_EQ(exit_meaning(CommandRunner::kStopped), "COMANDO INTERROMPIDO NA PARADA DO PROGRAMA");
}


// True once the process `pid` has ended, false when `guard` passed first.
bool ends_within(pid_t pid, std::chrono::seconds guard) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const int n = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(guard).count()));
  close(fd);
  return n == 1;
}

// A process that starts a program and is then killed with -9: the program does not
// outlive it, though it runs in a process group of its own (which no kill reaches).
TEST(RunProgram, AProgramDiesWithTheProcessThatStartedIt) {
  int up[2];
  ASSERT_EQ(pipe(up), 0);
  const pid_t starter = fork();
  if (starter == 0) {
    close(up[0]);
    bool told = false;
    std::string why;
    run_program({"sleep", "600"}, "/", {}, 600, [&] {
      if (told) return;
      told = true;  // the program runs: say so, then wait for the kill
      if (write(up[1], "x", 1) != 1) _exit(2);
    }, &why);
    _exit(1);
  }
  close(up[1]);
  char c = 0;
  ASSERT_EQ(read(up[0], &c, 1), 1);
  close(up[0]);
  std::string children;
  std::ifstream(fs::path("/proc") / std::to_string(starter) / "task" / std::to_string(starter) / "children") >>
      children;
  ASSERT_FALSE(children.empty());
  const pid_t program = std::stoi(children);
  kill(starter, SIGKILL);
  waitpid(starter, nullptr, 0);
  EXPECT_TRUE(ends_within(program, std::chrono::seconds(10))) << "the program outlives its starter";
  kill(program, SIGKILL);  // in any case
}

// Once `stopping` says true, a program that runs gets its grace: it ends by itself
// within it (its exit code), or it is ended after it (kStopped); none starts after it.
TEST_F(CommandTest, AStopLetsTheRunningProgramEndWithinItsGrace) {
  const fs::path started = base_ / "started";
  const auto stopping = [&] { return fs::exists(started); };
  struct Case {
    const char* script;
    std::chrono::milliseconds grace;
    ProgramRun::Outcome outcome;
    int exit_code;
  };
  const Case cases[] = {
      {"sleep 0.3; exit 7", std::chrono::seconds(30), ProgramRun::kExited, 7},  // ends within its grace
      {"exec sleep 600", std::chrono::milliseconds(300), ProgramRun::kStopped, 0},  // outlives it
      {"exec sleep 600", std::chrono::milliseconds(0), ProgramRun::kStopped, 0},    // has none: ended at once
  };
  for (const Case& c : cases) {
    fs::remove(started);
    const fs::path script = base_ / "script";
    write_file(script, "#!/bin/sh\ntouch \"" + started.string() + "\"\n" + c.script + "\n");
    fs::permissions(script, fs::perms::owner_all);
    std::string why;
    const ProgramRun ran = run_program({script.string()}, base_.path(), {}, 600, {}, &why, stopping, c.grace);
    EXPECT_EQ(ran.outcome, c.outcome) << c.script;
    EXPECT_EQ(ran.exit_code, c.exit_code) << c.script;
  }
  // Stopping already: nothing starts.
  fs::remove(started);
  std::string why;
  const ProgramRun ran =
      run_program({(base_ / "script").string()}, base_.path(), {}, 600, {}, &why, [] { return true; },
                  std::chrono::seconds(30));
  EXPECT_EQ(ran.outcome, ProgramRun::kStopped);
  EXPECT_FALSE(fs::exists(started));
}

// A program that is no file, or no executable one, does not start, and says why.
TEST_F(CommandTest, AProgramThatCannotStartSaysWhy) {
  std::string why;
  EXPECT_EQ(run_program({"no-such-program-of-qir"}, "/", {}, 10, {}, &why).outcome, ProgramRun::kNotStarted);
  EXPECT_EQ(why, std::strerror(ENOENT));
  write_file(base_ / "not-executable", "#!/bin/sh\n");
  fs::permissions(base_ / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run_program({(base_ / "not-executable").string()}, "/", {}, 10, {}, &why).outcome,
            ProgramRun::kNotStarted);
  EXPECT_EQ(why, std::strerror(EACCES));
  EXPECT_EQ(run_program({"true"}, "/no/such/folder", {}, 10, {}, &why).outcome, ProgramRun::kNotStarted);
  EXPECT_EQ(why, std::strerror(ENOENT));
}

}  // namespace
}  // namespace qir::platform
