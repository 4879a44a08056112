// Reads of a mapped store file that its bytes can make fault.
//
// The engine reads a store file through a map of it. A page past the file's end (a
// file cut short, by hand or by a broken copy) ends such a read with SIGBUS; a damaged
// page pointer can send it outside the map (SIGSEGV) or into an arithmetic fault
// (SIGFPE), and a damaged page can fail one of the engine's own assertions (which
// would abort). `guarded` runs an operation so that any of these, met while it runs on
// this thread, ends the operation instead of the process: the caller gets false and
// treats the file as damaged. A fault outside every guarded operation goes on to the
// handler that was there before (or the default action), as if nothing was installed.
//
// An operation given to `guarded` holds the engine's calls and the reads of its mapped
// pages, nothing else: a fault in any other code is a fault of this program, and must end
// it as any such fault does (with a core), not be taken for a damaged file. It must
// leave nothing behind when it is cut short at any point: no object that owns memory or
// another resource may be made inside it, and no object with a destructor may be jumped
// over (keep such things outside, and let the operation fill them).
#pragma once

#include <lmdb.h>
#include <setjmp.h>

namespace qir::records {

namespace guard_detail {
struct Frame {
  sigjmp_buf env;
  Frame* outer;
  volatile int signal;
  void* volatile address;  // the faulting address (nullptr for an assertion)
};
extern thread_local constinit Frame* innermost;
void install();
void recover(int signal, void* address);
}  // namespace guard_detail

// Runs `op()`; false when a fault of a damaged or cut file ended it (see above).
template <class Op>
bool guarded(Op&& op) {
  guard_detail::install();
  guard_detail::Frame frame;
  frame.outer = guard_detail::innermost;
  frame.signal = 0;
  frame.address = nullptr;
  if (sigsetjmp(frame.env, 0) != 0) {
    guard_detail::innermost = frame.outer;
    guard_detail::recover(frame.signal, frame.address);
    return false;
  }
  guard_detail::innermost = &frame;
  op();
  guard_detail::innermost = frame.outer;
  return true;
}

// Makes the engine's assertion failures in `env` end the guarded operation that meets
// them, as a fault does, instead of aborting the process.
void guard_assertions(MDB_env* env);

// The signal that ended the last guarded operation cut short on this thread (SIGBUS,
// SIGSEGV, SIGFPE, or SIGABRT for an assertion of the engine).
int last_fault();
// The address whose read faulted there (nullptr for an assertion of the engine).
const void* last_fault_address();

}  // namespace qir::records
