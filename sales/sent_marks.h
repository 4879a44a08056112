// The sent marks of a pass, kept in step with its outbox files through the marks
// journal (common/marks_journal.h), so that each marked record reaches the site in
// exactly one published file, whatever cuts the run: edition B's history pass ("S" on
// each summed movement) and edition A's point-of-sale pass ("*" on each exported sale).
//
// During a pass, a record's key is handed over once the last line that carries it is
// (add); before the files of a unit take their names (common/outbox.h: the files that
// the lines of its records span), the keys they carry go into the journal with the
// files' held and final names, sizes and checks; once each name is durable, its
// publish goes in too, and once the whole unit shows the records are marked (mark_published():
// each read again by its key with its lock, only the mark's byte set, so no change of
// the store system is undone; what becomes of a record that the store system changed
// since the pass read it is the pass's choice, ChangedSinceRead). When the pass ends
// (finish), the marks are committed
// and, once they are durable, the journal is emptied; a mark or commit that fails, or a
// unit whose publish stopped halfway, leaves the journal for the next run.
//
// Before the next pass reads anything, settle_cut_pass() completes or withdraws what a
// cut pass left: a unit any of whose files was published (its publish in the journal,
// or the file in the outbox with its size and check) is completed, its other files
// published from their held files (each checked against its size and check first), and
// its records marked, each only while it is still the record that the pass exported
// (a record changed since, its key used again by another record, say, is left for this
// run's pass, with one console line); a unit none of whose files was published is
// withdrawn, its held
// files removed and its records left to go out again. A unit that cannot be completed
// (a held file missing or damaged while another file of it was published) is said in
// one console line naming its files and the records left unmarked; only the records
// whose every line is in a published file are marked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/field.h"
#include "common/marks_journal.h"
#include "common/outbox.h"
#include "common/pending_marks.h"
#include "common/program.h"
#include "platform/records/indexed_file.h"

namespace qir::sales {

// What a running pass does with a record whose identity (image_check) the store system
// changed between the pass's read and its mark.
enum class ChangedSinceRead {
  kMarked,  // marked all the same, the store system's bytes kept: the record went, and the
            // store system only rewrote it (a sale whose time or amount was corrected)
  kLeft,    // left unmarked, its new image for the next pass (a movement whose new
            // quantity the sums must still count)
};

class SentMarks final : public OutboxWriter::PublishWatch {
 public:
  // The marks `mark` := `value` of the records of `file` (open for update), whose layout
  // is `store`, for the pass that writes through the program's outbox writer, kept in
  // `journal` (open); `changed` says what becomes of a record changed since the pass
  // read it. Watches the writer's publishes until it goes.
  SentMarks(Program& program, MarksJournal& journal, records::IndexedFile& file, std::string_view store,
            FieldDesc mark, char value, ChangedSinceRead changed);
  ~SentMarks() override;
  SentMarks(const SentMarks&) = delete;
  SentMarks& operator=(const SentMarks&) = delete;

  // The record `key` is carried by the lines handed to the writer so far; `image` is
  // the check of its identity as exported (image_check), which the journal keeps.
  void add(std::string key, std::uint32_t image) { pending_.add({std::move(key), image}, outbox_); }

  // Marks the records whose files are published. The keys whose mark failed, with the
  // status of the failure ("23", a record gone, is no failure).
  std::vector<std::pair<std::string, records::Status>> mark_published();

  // The end of the pass, after the writer's close: mark_published(), the keys whose files were
  // not published dropped, the marks committed, and the journal emptied once they are
  // durable and none failed. The commit's status ("00" when durable).
  records::Status finish();

  std::uint64_t marked() const { return marked_; }

  OutboxWriter::Intent before_publish(const std::vector<OutboxWriter::UnitFile>& unit, std::string* why) override;
  void published(std::string_view name) override;
  void left_unfinished() override { unfinished_ = true; }

 private:
  Program& program_;
  OutboxWriter& outbox_;
  MarksJournal& journal_;
  records::IndexedFile& file_;
  std::string store_;
  FieldDesc mark_;
  char value_;
  ChangedSinceRead changed_;
  struct Exported {
    std::string key;
    std::uint32_t image = 0;
  };
  PendingMarks<Exported> pending_;
  std::uint64_t marked_ = 0;
  bool failed_ = false;      // a mark failed, or the journal could not be written
  bool unfinished_ = false;  // a unit's publish stopped after a file of it may have shown
};

// Settles the intents that a cut pass left in `journal` (open), as the head says, with
// one console line for each intent (what was done, and how many records), for a torn
// last entry, for damaged entries and for held files that no intent names (a pass cut
// before its intent: removed, their records go out again). False, with a console line,
// when a file of a unit could not be published, a record marked, the marks made
// durable or the journal read or emptied: the run must then export nothing, so that no
// published record goes out again (the next run settles again).
bool settle_cut_pass(Program& program, MarksJournal& journal);

// Opens and holds the journal for a pass (waiting two seconds for another pass that
// holds it) and settles what a cut pass left. False, with a console line, when the
// pass must not run.
bool open_marks_journal(Program& program, MarksJournal& journal);

}  // namespace qir::sales
