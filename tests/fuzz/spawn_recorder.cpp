#include "tests/fuzz/spawn_recorder.h"

#include <spawn.h>

namespace qir::fuzz {

std::vector<std::vector<std::string>>& spawned() {
  static std::vector<std::vector<std::string>> list;
  return list;
}

}  // namespace qir::fuzz

extern "C" int posix_spawnp(pid_t* pid, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const argv[], char* const[]) {
  std::vector<std::string> args;
  for (char* const* a = argv; *a != nullptr; ++a) args.emplace_back(*a);
  qir::fuzz::spawned().push_back(std::move(args));
  *pid = 0x7FFFFFF0;  // above any pid_max: waitpid reports no such child
  return 0;
}
