// Helpers of the record-file tests: a scratch folder and a small test file layout.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/indexed_file.h"
#include "platform/testing.h"

namespace qir::records {
// Statuses print as their two characters in test failures.
inline void PrintTo(const Status& s, std::ostream* os) { *os << '"' << s.str() << '"'; }
}  // namespace qir::records

namespace qir::records::testing {

// A fresh folder under the system's temporary folder, removed at the end.
using TempDir = platform::testing::ScratchFolder;

// 20-byte records: prime key 1-4, alternate key 1 at 5-7 with duplicates,
// alternate key 2 at 8-10 unique, then 10 bytes of data.
inline Attributes small_attributes() {
  return Attributes{20, Key{1, 4}, {Key{5, 3, true}, Key{8, 3, false}}};
}

// A record of the small layout.
inline std::string small_record(const std::string& key, const std::string& dup, const std::string& uniq,
                                const std::string& data = "") {
  std::string r = key + dup + uniq + data;
  r.resize(20, ' ');
  return r;
}

// Another process: either a function run in a fork of this one, or a program.
// It talks through a pipe on its standard output (lines) and one on its standard
// input (`tell`).
class Child {
 public:
  // Runs `body` in a fork; its `out` writes lines to the parent, `in` reads the parent's.
  // The fork ends with body's result, or 97 when body throws.
  explicit Child(const std::function<int(int in, int out)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      // An exception must not leave the fork to run the parent's test on: it ends it.
      int code = 97;
      try {
        code = body(down[0], up[1]);
      } catch (...) {
      }
      _exit(code);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  // Starts the program `argv` (no shell).
  explicit Child(const std::vector<std::string>& argv) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(down[0], 0);
      dup2(up[1], 1);
      ::close(up[0]);
      ::close(up[1]);
      ::close(down[0]);
      ::close(down[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(from_);
    ::close(to_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line the child wrote ("" when it closed its output).
  std::string line() { return next_line().value_or(""); }
  // The next line the child wrote; nothing once it has closed its output.
  std::optional<std::string> next_line() {
    std::string s;
    char c;
    while (::read(from_, &c, 1) == 1) {
      if (c == '\n') return s;
      s += c;
    }
    if (s.empty()) return std::nullopt;
    return s;
  }
  void tell(char c) {
    if (::write(to_, &c, 1) != 1) throw std::runtime_error("tell");
  }
  // Writes `text` and a line end to the child's standard input.
  void tell_line(std::string_view text) {
    for (char c : text) tell(c);
    tell('\n');
  }
  // Closes the child's standard input (it reads the end of file).
  void close_input() {
    ::close(to_);
    to_ = -1;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  // Waits for the child's end; its exit code (or 128 + signal).
  int wait() {
    int st = 0;
    if (pid_ <= 0) return -1;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // Helpers for a fork's body.
  static void say(int out, const std::string& s) {
    std::string l = s + "\n";
    if (::write(out, l.data(), l.size()) < 0) _exit(99);
  }
  static char hear(int in) {
    char c = 0;
    return ::read(in, &c, 1) == 1 ? c : 0;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
};

// The built vnl tool.
inline std::string vnl_path() {
  const char* dir = std::getenv("QIR_BUILD_DIR");
  return (std::filesystem::path(dir ? dir : ".") / "tools" / "vnl" / "vnl").string();
}

}  // namespace qir::records::testing
