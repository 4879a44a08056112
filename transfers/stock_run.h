// The start and end of a run of a job that moves stocks (the transfers job and the
// goods entries), one sequence for both:
//
//   1. the run lock: the job's lock file (places) held for the whole run, and the root's
//      lock behind it (common/root_lock.h), which holds while the temporary folder is
//      emptied by hand; while another run of the job on the same root holds either, the
//      run waits up to kLockWait and then gives up with a console line (it never settles
//      a run that is still going); a lock file that cannot be made (no rights, a full
//      disk) gives the run up with a console line that names the file, the system's
//      reason and the user;
//   2. the journal read (run_journal.h); one that cannot be read (past its bound,
//      another job's or no journal) gives the run up with a console line naming the
//      file and where the documentation tells what to do;
//   3. what the journal holds judged with the store files as the proof
//      (journal_verdict.h) when it is not whole or holds a cut run: a torn tail, bad
//      entries, bookings the journal lost, a cut run's bookings and headers. What the
//      files tell is settled (settle.h), made durable, and said in console lines: a torn
//      tail whose bookings no file shows is dropped; a damaged journal whose every
//      booking the files decide is settled as it stands. A settle or a file that fails
//      gives the run up (its next run judges again); what no file tells (a cut run of
//      the build before whose stocks its chains do not decide) gives every run up,
//      naming the journal and the way out, until a person settles it by hand (`vnl
//      journal FILE --settled-by-hand`, one word for each such line);
//   4. the journal begun afresh (written whole when it was not whole), and made
//      durable before every commit of the run's changes from then on.
//
// The run ends with the object: the hook is removed and the lock let go.
#pragma once

#include <optional>
#include <string_view>

#include "platform/locked_file.h"
#include "transfers/job_frame.h"
#include "transfers/run_journal.h"
#include "transfers/settle.h"

namespace qir::transfers {

// Where a person learns what to do with a journal that stops every run of its job (one
// that cannot be read, a cut run that the files cannot decide), named in that console
// line.
inline constexpr std::string_view kWayOut =
    "o que fazer: docs/failures.md, \"A run journal that stops every run\"";

class StockRun {
 public:
  // How long a run waits for another run of its job to end.
  static constexpr int kLockWaitSeconds = 5;

  StockRun(JobFrame& frame, const JournalKind& kind, std::string_view module, RunFiles files)
      : frame_(frame), kind_(kind), module_(module), files_(files) {}
  ~StockRun();
  StockRun(const StockRun&) = delete;
  StockRun& operator=(const StockRun&) = delete;

  // Steps 1 to 4. False when the job must book nothing (said on the console).
  bool open();

  RunJournal& journal() { return *journal_; }

 private:
  bool take_lock();
  bool settle(bool whole, std::string_view why);
  bool keep_journal_name();

  JobFrame& frame_;
  const JournalKind& kind_;
  std::string_view module_;
  RunFiles files_;
  platform::LockedFile lock_;
  platform::ByteLock root_lock_;
  std::optional<RunJournal> journal_;
  bool hooked_ = false;
  bool name_lost_ = false;  // the journal could not be put back under its name (said once)
};

}  // namespace qir::transfers
