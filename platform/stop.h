// A stop of the program (SIGTERM or SIGINT, through the programs' handler) that comes
// while the program waits for what only another program can end: a lock that another
// program holds (a store file's writer lock, a record, a batch file, a journal), or the
// pause between two tries for it. Such a wait may last for ever; a stop ends the program
// there and then, with exit code 0 as a stop does. Every such wait comes after the
// record files' pending changes were committed (a program never waits with a group
// pending), so the program leaves its files as a killed program would, with nothing
// lost, and the recovery of a run it was in the middle of to the next run.
//
// A program that sets no handler (vnl) ends at a stop by the signal itself.
#pragma once

namespace qir::platform {

// Notes a stop. Safe in a signal handler: during a wait that a stop ends (StopEndsWait)
// the program ends at once.
void note_stop() noexcept;
// Whether a stop was noted.
bool stop_noted() noexcept;

// Ends the program (exit code 0) when a stop was noted: for a wait made of short
// pauses, at each of them. What the record files hold pending is committed first (see
// set_before_stop_end).
void end_if_stopped() noexcept;

// What end_if_stopped does before the program ends: the record files commit and sync
// what they hold pending. One function per process.
void set_before_stop_end(void (*before)());

// While it lives, the program waits in one blocking call (a lock taken with
// F_OFD_SETLKW): a stop noted before it or during it ends the program. Around the
// blocking call alone, never around work that changes files.
class StopEndsWait {
 public:
  StopEndsWait() noexcept;
  ~StopEndsWait();
  StopEndsWait(const StopEndsWait&) = delete;
  StopEndsWait& operator=(const StopEndsWait&) = delete;
};

}  // namespace qir::platform
