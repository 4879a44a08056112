// What the crash trials and the lock stress share: store files made in a store
// folder, and programs run (and killed) without their output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "layouts/layout_list.h"
#include "layouts/paramet.h"
#include "platform/records/indexed_file.h"

namespace qir::e2e::trials {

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

// Runs `argv` (no shell, output dropped) and waits for it; with `kill_after`, sends it
// SIGKILL then. Its exit code, or 128 + the signal that ended it.
inline int run_program(const std::vector<std::string>& argv,
                       std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qir::e2e::trials
