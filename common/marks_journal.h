// The marks journal: what makes a sale or stock movement reach the site in exactly one
// published outbox file, whatever cuts a run (a kill, a power cut) and whenever.
//
// A pass that marks records as sent once the outbox lines that carry them are
// published (edition B's movements, edition A's sales) publishes its files in units:
// the files that the lines of one record span, and with them every file that the
// lines of another record of those files span (a file that fills up in the middle of a
// sale is held back, complete and on disk, until the file that holds the sale's last
// line is complete too). For each unit it writes into
// `C:\VornelInformatica\Temp\MARCAS.JNL`:
//   1. the intent, durable before any file of the unit takes its name: for each file
//      its held name (the name it waits under, "*.hld", which no writer's removal of
//      abandoned drafts touches), the name it takes, its size and check (CRC-32 of its
//      bytes); the store file and the mark (position and byte); the prime key of every
//      record it will mark, with the first and last file that hold the record's lines
//      and the check of the record's identity as the pass exported it;
//   2. the publish of each file, durable once its name is;
// then sets the marks; once the pass's marks are durable the journal is emptied.
// A pass holds the journal for its whole length (a second one waits, or gives up), and
// with it the root's lock behind it (common/root_lock.h): a journal removed under a
// pass (a temporary folder emptied by hand) lets no second pass run beside it, and the
// pass puts its journal back under its name before its next unit.
// The next pass, before it reads anything, settles the intents that a cut pass left
// (sales/sent_marks.h): a unit any of whose files was published (its publish on file,
// or the file in the outbox with its size and check) is completed from its held files
// and its records marked, each only while it is still the record that the pass
// exported (a key may have been used again by another record since); a unit none of
// whose files was published is withdrawn.
// The upload job never sends a file that an intent names before that file's publish is
// on file: while a pass holds the journal it leaves the file for its next run, and
// otherwise it records the publish itself, holding the journal (before_upload()).
//
// Format: one entry a line (common/journal_entries.h: its body, a blank, the CRC-32 of the
// body), its fields separated by blanks; names and keys in hexadecimal (any byte may
// stand in a key):
//   "C" files (held name size check)... store position mark-byte count (first last key identity)... check
//   "D" name check
// A later intent whose first held name is that of an earlier one replaces it (the
// names it takes changed: one was found taken). A torn tail (the write that a power cut
// stopped) is dropped, and cut away from the file by its next holder before it appends
// anything (read_held_journal()); a damaged entry is skipped and counted, never acted on. The
// builds before wrote units without the identity checks ("U", its keys "first last
// key"), and before them one file per intent ("P" draft name size check store position
// mark-byte count key... check, its draft a "*.tmp"); such entries are read as units
// whose records have no identity to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/field.h"
#include "platform/journal_file.h"
#include "platform/locked_file.h"
#include "platform/paths.h"

namespace qir {

// One outbox file of a unit.
struct MarksFile {
  std::string draft;  // its name in the outbox until it is published (the held name)
  std::string name;   // the name it takes in the outbox
  std::uint64_t size = 0;
  std::uint32_t check = 0;  // CRC-32 of its bytes
  bool published = false;   // its publish is on file
};

// A record that a unit marks: its prime key, the files of the unit (their places in
// MarksIntent::files) that hold its first and its last line, and the check of its image
// as the pass exported it (none in a journal of the builds before).
struct MarksKey {
  std::string key;
  std::size_t first = 0, last = 0;
  std::optional<std::uint32_t> image;
};

// One unit's marks.
struct MarksIntent {
  std::vector<MarksFile> files;  // in the order they are published
  std::string store;             // the store file of the marked records (its layout's name)
  std::size_t position = 0;      // the mark's byte in the record, from 1
  char mark = ' ';
  std::vector<MarksKey> keys;  // the records to mark
};

// What a journal holds: its intents in order, and what could not be read.
struct MarksJournalContent {
  std::vector<MarksIntent> intents;
  int damaged = 0;             // entries that failed their check before a whole entry
  std::size_t torn_bytes = 0;  // the bytes of the last entry, cut or zeroed by a cut (0: none)
  bool any = false;            // the file held anything
};

// Reads the entries of `bytes` (a journal's whole content).
MarksJournalContent read_marks_journal(std::string_view bytes);

// Reads the journal that `file` holds. A torn tail (an append that a cut stopped, which
// stood for nothing) is cut away, durably, before the holder appends anything: an entry
// appended behind its bytes would be read as part of the tear, and lost with it (a
// publish that the upload job recorded there, and the unit withdrawn after its file was
// sent). False, with the reason, when the journal cannot be read or the tail cut.
bool read_held_journal(platform::JournalFile& file, MarksJournalContent* content, std::string* why);

class MarksJournal {
 public:
  explicit MarksJournal(const platform::Paths& paths) : paths_(paths) {}

  // Opens and holds the journal, and the root's lock behind it, for a pass, waiting two
  // seconds for a pass that holds either.
  platform::JournalFile::Opened open(std::string* why);
  // Puts the journal back under its name when it was removed or replaced under the hold
  // (platform::JournalFile::keep_name), `*remade` saying whether it was.
  bool keep_name(bool* remade, std::string* why) { return file_.keep_name(remade, why); }
  // What the journal holds. A torn tail is cut away from the file (read_held_journal()).
  // False, with the reason, when it cannot be read or the tail cut.
  bool read(MarksJournalContent* content, std::string* why);
  // Makes `intent` durable (its files' `published` is not written).
  bool intend(const MarksIntent& intent, std::string* why);
  // Makes the publish of the file `name` durable.
  bool published(std::string_view name, std::string* why);
  // Empties the journal.
  bool empty(std::string* why);
  void close() {
    file_.close();
    root_lock_.release();
  }

 private:
  const platform::Paths& paths_;
  platform::JournalFile file_;
  platform::ByteLock root_lock_;
};

// The entries' own bytes, for the tests: an intent and a publish, each as one line.
std::string intent_entry(const MarksIntent& intent);
std::string publish_entry(std::string_view name);

// Whether `file` is in the outbox under `paths` under its name, with its size and check.
bool in_outbox(const platform::Paths& paths, const MarksFile& file);

// What the upload job may do with an outbox file, as the marks journal has it.
enum class UploadClearance {
  kSend,     // no unit in its publish names it, or its publish is now on file
  kLater,    // a pass that holds the journal is publishing its unit: leave it for the next run
  kFailed,   // the journal could not be read or written (the reason in `why`)
};

// Before the upload job sends the outbox file `name`, when an intent in the journal
// under `paths` names it and some file of that unit has no publish on file: while a pass
// holds the journal (or the root's lock behind it), kLater (no file of a unit goes before the whole unit shows); else,
// holding the journal meanwhile, records the file's publish when it is not on file (the
// file is there with the intent's size and check), and kSend.
UploadClearance before_upload(const platform::Paths& paths, std::string_view name, std::string* why);

}  // namespace qir
