// A run journal (run_journal.h) as a person reviews it, and the way out of a journal
// that stops every run of its job: one damaged (an entry that fails its check, or a
// zero byte with whole entries after it), or holding a cut run of the build before that
// the store files cannot decide (settle.h).
//
// The review reads the journal entry by entry (each entry is one line): an entry that
// the reader refuses on its own, or drops as a torn tail while whole entries follow
// it, is damaged and listed with its place; a cut last entry that nothing whole follows
// is a torn tail, dropped as the run drops it. What the whole entries hold is read by
// the run's own reader, from a copy of the journal without the damaged entries (kept
// beside the journal while the review lives, "<journal>.conferir").
//
// The settle by hand, after a person has checked the store files: under the job's run
// lock (a running job makes it wait, then give up), the journal as it stands is kept
// aside ("<journal>.<date>-<time>.antes"), and the journal is written anew with the
// cut run ended: each of its bookings counts as booked, as a run that ended keeps it
// (a transfer keeps its line id and return body, so the site's resend gets its return
// line and is not booked again; a goods entry is known by its item on file). The
// damaged entries are left out. Nothing in the store files is changed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "transfers/run_journal.h"

namespace qir::transfers {

// An entry that the review found damaged: its place among the entries (from 1), its
// first byte in the file, and its bytes as found (without the line feed).
struct DamagedEntry {
  std::size_t number = 0;
  std::size_t byte = 0;
  std::string bytes;
};

class JournalReview {
 public:
  JournalReview(const JournalKind& kind, std::filesystem::path file);
  ~JournalReview();
  JournalReview(const JournalReview&) = delete;
  JournalReview& operator=(const JournalReview&) = delete;

  // Reads the journal. False, with the reason, when it cannot be read at all (a file
  // that cannot be opened, another job's, a journal of the build before that its own
  // reader refuses).
  bool read(std::string* why);

  const std::vector<DamagedEntry>& damaged() const { return damaged_; }
  std::size_t torn_bytes() const { return journal_->torn_bytes(); }
  // What the whole entries hold.
  const RunJournal& journal() const { return *journal_; }
  // Whether the journal stops the runs or holds a cut run: something to settle.
  bool needs_settling() const;

  // The review as lines for a person: the run, each booking with what the store files
  // of `paths` prove of it, the damaged entries. UTF-8.
  std::vector<std::string> lines(const platform::Paths& paths) const;

  // The settle by hand (above), the run lock already held by the caller. `done` says
  // what was done. False, with the reason, when a file could not be written: the
  // journal then stays as it was.
  bool settle_by_hand(std::string* done, std::string* why);

 private:
  const JournalKind& kind_;
  std::filesystem::path file_, copy_;
  std::string content_;
  std::vector<DamagedEntry> damaged_;
  std::optional<RunJournal> journal_;
};

// Marks the cut run of the journal `file` settled by hand (JournalReview), holding the
// job's run lock (beside the journal) for it: waits up to `wait_seconds` for a run of
// the job to end, then gives up. `review` gets the lines of the journal as it was.
bool settle_journal_by_hand(const JournalKind& kind, const std::filesystem::path& file, int wait_seconds,
                            const platform::Paths& paths, std::vector<std::string>* review, std::string* done,
                            std::string* why);

// The journal kind of the file `file` by its name (TRANSFER.JNL, ENTRADA.JNL, in any
// case), or null.
const JournalKind* journal_kind_of(const std::filesystem::path& file);

}  // namespace qir::transfers
