// Write faults on purpose, for tests: the Nth write, sync or rename under a folder
// fails with ENOSPC or EIO, as on a full disk or a failing device.
//
// A test executable that links this library (and only such an executable: no program
// does) has its own definitions of the C library's write, pwrite, writev, fsync,
// fdatasync, rename, renameat and renameat2. They stand in front of the C library's for
// every caller in the process, LMDB included (the library is linked with its symbols
// exported, so the engine's calls to pwrite, writev and fdatasync reach them), and pass
// every call on unchanged unless a fault is armed. The C library's own buffered writes
// (stdio's fflush) do not pass through them; a stdio file meets its fault at its sync
// or its rename.
//
// A fault point at the commit alone would miss the writes that the jobs make outside
// the record files (batch files, outbox files, the log) and the engine's separate
// page and meta writes, so the calls themselves are the fault points.
#pragma once

#include <filesystem>

namespace qir::platform::faults {

enum class Step { kWrite, kSync, kRename };
inline constexpr Step kSteps[] = {Step::kWrite, Step::kSync, Step::kRename};
const char* step_name(Step step);

// Counts, from now on, the steps on files under `folder` (each kind on its own, from
// zero), and disarms any fault.
void watch(const std::filesystem::path& folder);
// Stops counting and failing.
void stop();

// The `nth` step of kind `step` (counting from 1, since watch) fails with `error`,
// and nothing else does.
void arm(Step step, int nth, int error);

// The `nth` step of kind `step` kills the process (SIGKILL) before it is made: a crash
// at that point, for a test that forks a child to die there.
void arm_kill(Step step, int nth);

// Steps of that kind seen since watch.
int count(Step step);
// True once the armed fault has failed a call.
bool fired();

// While it lives, steps are neither counted nor failed (what another program would do,
// such as wget writing a reply, or the test's own preparation).
class Paused {
 public:
  Paused();
  ~Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
};

}  // namespace qir::platform::faults
