// What the crash trials and the lock stress share: their options, store files made in
// a store folder, and programs run (and killed) without their output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "layouts/layout_list.h"
#include "layouts/paramet.h"
#include "platform/records/indexed_file.h"

namespace qir::e2e::trials {

// The options of a trials program: how many trials (or rounds), of which job, from
// which seed, and for at most how many minutes (0: no limit), after which the program
// stops at the end of the trial under way and reports the ones made.
struct Options {
  int count = 0;
  std::string job;
  unsigned seed = std::random_device{}();
  int minutes = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  bool out_of_time() const {
    return minutes > 0 && std::chrono::steady_clock::now() - start >= std::chrono::minutes(minutes);
  }
};

// One option of a trials program: its name ("--seed"), its value as the usage line names
// it ("S"; empty for an option without a value), and what takes the value (false: the
// value is refused).
struct Option {
  std::string name;
  std::string value;
  std::function<bool(std::string_view)> take;
};

// A whole number from `min` to `max`, all of `text`.
inline std::optional<long long> whole_number(std::string_view text, long long min, long long max) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return std::nullopt;
  return n;
}

// An option whose value is a whole number from `min` up, into `target`.
inline Option number_option(std::string name, std::string value, int& target, int min) {
  return {std::move(name), std::move(value), [&target, min](std::string_view text) {
            const auto n = whole_number(text, min, std::numeric_limits<int>::max());
            if (n) target = static_cast<int>(*n);
            return n.has_value();
          }};
}

// The options that every trials program takes: `--<count_name> N` (at least 1), `--seed S`,
// `--minutes M`, and, with `jobs`, `--job NAME` naming one of them.
inline std::vector<Option> common_options(Options& o, const std::string& count_name,
                                          const std::vector<std::string>& jobs = {}) {
  std::vector<Option> options{number_option("--" + count_name, "N", o.count, 1)};
  if (!jobs.empty())
    options.push_back({"--job", "NAME", [&o, jobs](std::string_view name) {
                         o.job = name;
                         return std::find(jobs.begin(), jobs.end(), name) != jobs.end();
                       }});
  options.push_back({"--seed", "S", [&o](std::string_view text) {
                       const auto n = whole_number(text, 0, std::numeric_limits<unsigned>::max());
                       if (n) o.seed = static_cast<unsigned>(*n);
                       return n.has_value();
                     }});
  options.push_back(number_option("--minutes", "M", o.minutes, 0));
  return options;
}

// Reads the command line of the trials program `program` against `options`. The exit
// code when the program is to stop at once: 0 after --help (its usage line on standard
// output), 2 for an option it does not know, one without its value or with a value it
// refuses (said on standard error, with its usage line); nothing when it is to run.
inline std::optional<int> read_command_line(int argc, char** argv, std::string_view program,
                                            const std::vector<Option>& options) {
  std::string usage = fmt::format("usage: {}", program);
  for (const Option& o : options) usage += o.value.empty() ? fmt::format(" [{}]", o.name) : fmt::format(" [{} {}]", o.name, o.value);
  const auto refuse = [&](const std::string& why) {
    fmt::print(stderr, "{}: {}\n{}\n", program, why, usage);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      fmt::print("{}\n", usage);
      return 0;
    }
    const auto o = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == a; });
    if (o == options.end()) return refuse(fmt::format("unknown option \"{}\"", a));
    if (o->value.empty()) {
      o->take("");
      continue;
    }
    if (i + 1 == argc) return refuse(fmt::format("{} needs a value ({})", a, o->value));
    if (!o->take(argv[++i])) return refuse(fmt::format("{} {}: refused", a, argv[i]));
  }
  return std::nullopt;
}

// Creates (or empties) the store file of layout `name` in `store`, with `records`.
inline void make_store_file(const std::filesystem::path& store, std::string_view name,
                            const std::vector<std::string>& records = {}) {
  const layouts::Layout* l = layouts::find_layout(name);
  std::filesystem::create_directories(store);
  records::IndexedFile f(store / (std::string(l->name) + ".VNL"), l->attributes);
  f.open(records::OpenMode::kOutput);
  for (const auto& r : records) f.write(r);
  f.close();
}

// The store files of the catalogue import that a case leaves empty, and the parameter
// record of company `codiemp`.
inline void make_catalogue_files(const std::filesystem::path& store, const std::vector<std::string_view>& empty,
                                 std::string_view codiemp) {
  for (std::string_view name : empty) make_store_file(store, name);
  std::string parameter = layouts::paramet::layout().initial;
  parameter[0] = '1';
  layouts::paramet::kParCodiemp.copy(parameter, codiemp);
  make_store_file(store, "PARAMET", {parameter});
}

// Starts `argv` (no shell, output dropped, no core file of a program that a signal
// ends); its process id.
inline pid_t start_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs `argv` (as start_program) and waits for it; with `kill_after`, sends it SIGKILL
// then. Its exit code, or 128 + the signal that ended it.
inline int run_program(const std::vector<std::string>& argv,
                       std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
  const pid_t pid = start_program(argv);
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qir::e2e::trials
