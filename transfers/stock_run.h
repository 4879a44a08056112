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
//   2. the journal read (run_journal.h); a torn tail is dropped with a console line; a
//      journal that cannot be read gives the run up with a console line, and so does a
//      damaged one (a bad entry that no power cut explains, a journal past its bound,
//      a torn tail that held a booking whose stock note is on file), its line naming
//      the file and where the documentation tells what to do;
//   3. what a cut run left settled (settle.h, then the job's own part: the transfers'
//      invoice headers and counter), made durable, and said in a console line; a
//      settle that fails gives the run up (its next run settles again); a cut run of
//      the build before that the files cannot decide gives every run up, naming the
//      journal and where the way out is written, until a person settles it by hand
//      (`vnl journal FILE --settled-by-hand`);
//   4. the journal begun afresh, and made durable before every commit of the run's
//      changes from then on.
//
// The run ends with the object: the hook is removed and the lock let go.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/locked_file.h"
#include "transfers/job_frame.h"
#include "transfers/run_journal.h"
#include "transfers/settle.h"

namespace qir::transfers {

// Where a person learns what to do with a journal that stops every run of its job (a
// damaged journal, a cut run that the files cannot decide), named in that console line.
inline constexpr std::string_view kWayOut =
    "o que fazer: docs/failures.md, \"A run journal that stops every run\"";

class StockRun {
 public:
  // How long a run waits for another run of its job to end.
  static constexpr int kLockWaitSeconds = 5;

  StockRun(JobFrame& frame, const JournalKind& kind, std::string_view module, SettleFiles files)
      : frame_(frame), kind_(kind), module_(module), files_(files) {}
  ~StockRun();
  StockRun(const StockRun&) = delete;
  StockRun& operator=(const StockRun&) = delete;

  // Steps 1 to 4. `settle_more`, when given, settles the job's own part of a cut run
  // after its bookings (false: it failed and said so). False when the job must book
  // nothing (said on the console).
  bool open(const std::function<bool(const RunJournal&)>& settle_more = {});

  RunJournal& journal() { return *journal_; }

 private:
  bool take_lock();
  void say_damaged(std::string_view why);
  bool torn_tail_holds_nothing_done();
  bool settle(const std::function<bool(const RunJournal&)>& settle_more);
  bool keep_journal_name();

  JobFrame& frame_;
  const JournalKind& kind_;
  std::string_view module_;
  SettleFiles files_;
  platform::LockedFile lock_;
  platform::ByteLock root_lock_;
  std::optional<RunJournal> journal_;
  bool hooked_ = false;
  bool name_lost_ = false;  // the journal could not be put back under its name (said once)
};

}  // namespace qir::transfers
