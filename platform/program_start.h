// The start of an outside program (wget, sendmail): one fork and one exec, no shell.
//
// The program never outlives the process that starts it, however that process ends
// (kill -9 included): it gets SIGKILL the moment the thread that started it is gone, and
// does not start at all when that happened already. (The system drops that signal at
// the exec of a set-user-ID or set-group-ID program, as some mail systems' sendmail is:
// such a program ends with its own work.) It leads a process group of its
// own, so that a signal meant for the caller's group (Ctrl+C on the terminal) leaves
// the stop to the caller, and it starts with every signal's default action and none
// blocked. Only this file forks: a test that must not run programs (a fuzz target)
// links its own start_program in its place and records what would have started.
#pragma once

#include <sys/types.h>

namespace qir::platform {

// What a program is started with: the file to run (a path), its argument vector (ended
// by a null), its folder, and the descriptors that become its standard input and its
// standard output and error.
struct ProgramStart {
  const char* file;
  char* const* argv;
  const char* cwd;
  int in;
  int out;
};

// Starts the program and gives its process id once it runs; -1, with the reason in
// `err`, when it could not be started (no fork, or no exec: a missing folder or file,
// no right to run it). The caller waits for the program, and blocks the signals whose
// handlers must not run in the child before the exec.
pid_t start_program(const ProgramStart& start, int* err);

}  // namespace qir::platform
