#include "tests/fuzz/spawn_recorder.h"

#include "platform/program_start.h"

namespace qir::fuzz {

std::vector<std::vector<std::string>>& spawned() {
  static std::vector<std::vector<std::string>> list;
  return list;
}

}  // namespace qir::fuzz

namespace qir::platform {

pid_t start_program(const ProgramStart& start, int*) {
  std::vector<std::string> args;
  for (char* const* a = start.argv; *a != nullptr; ++a) args.emplace_back(*a);
  qir::fuzz::spawned().push_back(std::move(args));
  return 0x7FFFFFF0;  // above any pid_max: waiting for it ends at once, as for a program that failed
}

}  // namespace qir::platform
