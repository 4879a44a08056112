// A run journal (run_journal.h) as a person reviews it, and the settle by hand of a
// journal that stops every run of its job.
//
// The review reads the journal once, with the run's own reader, and judges it with the
// run's own verdict (journal_verdict.h), the store files of the settings' root read for
// input: the same entries, numbered the same way (entry N at byte B), the same fate for
// each booking. It writes nothing and leaves nothing beside the journal. It lists every
// entry that is not whole with what can be read of it, the cut run's bookings (those
// the journal lost and the files show included) with what the files hold of each (its
// stock note, its item, its history record) and what the settle does with it, the
// invoice headers and the counter, what the files restore of runs that ended, and the
// lines that no file tells, which a person decides.
//
// The settle by hand, under the job's run lock (a running job makes it wait, then give
// up): the journal read and judged again, the store files open for update, with the
// person's word on each line that no file tells (booked: its move is in the stock; not
// booked: it is not). It refuses, changing nothing, when a line that no file tells has
// no word, or a word goes against what a file tells. Otherwise it does what the run's
// own settle does (settle.h), keeps the journal as it stood aside
// ("<journal>.<date>-<time>.antes") and writes it anew without the cut run, its damage
// and its torn tail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "transfers/journal_verdict.h"
#include "transfers/run_journal.h"

namespace qir::transfers {

class JournalReview {
 public:
  JournalReview(const JournalKind& kind, std::filesystem::path file);

  // Reads the journal and judges it with the store files of `paths`. False, with the
  // reason, when the journal cannot be read at all (a file that cannot be opened, past
  // its bound, another job's, no journal): nothing else is done then.
  bool read(const platform::Paths& paths, std::string* why);

  const RunJournal& journal() const { return journal_; }
  // The verdict; none when the store files could not be opened (files_problem() says which).
  const std::optional<Verdict>& verdict() const { return verdict_; }
  const std::string& files_problem() const { return files_problem_; }

  // The review as lines for a person, UTF-8.
  std::vector<std::string> lines() const;

 private:
  const JournalKind& kind_;
  std::filesystem::path file_;
  RunJournal journal_;
  bool whole_ = false;
  std::string refused_;  // why the reader did not take it whole
  std::optional<Verdict> verdict_;
  std::string files_problem_;
};

// The settle by hand of the journal `file` (above), holding the job's run lock (beside
// the journal) for it: waits up to `wait_seconds` for a run of the job to end, and as
// long for a store record that another program holds, then gives up. `review` gets the
// lines of the journal as it was judged; `done` what was done. False, with the reason
// (UTF-8), when nothing was done.
bool settle_journal_by_hand(const JournalKind& kind, const std::filesystem::path& file, int wait_seconds,
                            const platform::Paths& paths, const Decisions& decisions, std::vector<std::string>* review,
                            std::string* done, std::string* why);

// The journal kind of the file `file` by its name (TRANSFER.JNL, ENTRADA.JNL, in any
// case), or null.
const JournalKind* journal_kind_of(const std::filesystem::path& file);

}  // namespace qir::transfers
