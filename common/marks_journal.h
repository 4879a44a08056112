// The marks journal: what makes a sale or stock movement reach the site in exactly one
// published outbox file, whatever cuts a run (a kill, a power cut) and whenever.
//
// A pass that marks records as sent once the outbox file that holds them is published
// (edition B's movements, edition A's sales) writes, for each file it publishes, into
// `C:\VornelInformatica\Temp\MARCAS.JNL`:
//   1. the intent, durable before the file takes its name: the file's draft name and
//      the name it takes, its size and check (CRC-32 of its bytes), the store file and
//      the mark (position and byte), and the prime key of every record it will mark;
//   2. its publish, durable once the name is;
// then sets the marks; once the pass's marks are durable the journal is emptied.
// A pass holds the journal for its whole length (a second one waits, or gives up).
// The next pass, before it reads anything, settles the intents that a cut pass left:
// a file whose publish is on file, or that is in the outbox with its size and check,
// was published, and its records get their marks (each read again by its key, with
// its lock, only the mark's byte set); any other was not, and its records go out again.
// The upload job records the publish of a file that an intent names before it sends
// the file: a file sent and deleted before the next pass still proves its publish.
//
// Format: one entry a line, its fields separated by blanks, ended by the CRC-32 of what
// comes before it (8 hexadecimal digits) and a line feed; names and keys in hexadecimal
// (any byte may stand in a key):
//   "P" draft name size check store position mark-byte count key... check
//   "D" name check
// An entry that fails its check at the end of the file (a torn or zeroed tail: the
// write that a cut stopped) is dropped; one that fails it before a whole entry is
// damaged, and is reported, never acted on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/field.h"
#include "platform/journal_file.h"
#include "platform/paths.h"

namespace qir {

// One outbox file's marks.
struct MarksIntent {
  std::string draft;  // the file's name while it is written (unlisted, "*.tmp")
  std::string name;   // the name it takes in the outbox
  std::uint64_t size = 0;
  std::uint32_t check = 0;  // CRC-32 of its bytes
  std::string store;        // the store file of the marked records (its layout's name)
  std::size_t position = 0;  // the mark's byte in the record, from 1
  char mark = ' ';
  std::vector<std::string> keys;  // the prime keys of the records to mark
  bool published = false;         // its publish is on file
};

// What a journal holds: its intents in order (a later intent of the same draft, made
// when the name first tried was taken, replaces the earlier), and what could not be read.
struct MarksJournalContent {
  std::vector<MarksIntent> intents;
  int damaged = 0;         // entries that failed their check before a whole entry
  bool torn_tail = false;  // the last entry was cut or zeroed by a cut
  bool any = false;        // the file held anything
};

// Reads the entries of `bytes` (a journal's whole content).
MarksJournalContent read_marks_journal(std::string_view bytes);

class MarksJournal {
 public:
  explicit MarksJournal(const platform::Paths& paths) : paths_(paths) {}

  // Opens and holds the journal for a pass, waiting two seconds for a pass that holds it.
  platform::JournalFile::Opened open(std::string* why);
  // What the journal holds. False, with the reason, when it cannot be read.
  bool read(MarksJournalContent* content, std::string* why) const;
  // Makes `intent` durable (its `published` is not written).
  bool intend(const MarksIntent& intent, std::string* why);
  // Makes the publish of the file `name` durable.
  bool published(std::string_view name, std::string* why);
  // Empties the journal.
  bool empty(std::string* why);
  void close() { file_.close(); }

 private:
  const platform::Paths& paths_;
  platform::JournalFile file_;
};

// The entries' own bytes, for the tests: an intent and a publish, each as one line.
std::string intent_entry(const MarksIntent& intent);
std::string publish_entry(std::string_view name);

// Whether the outbox file of `intent` is in the outbox under `paths` with its size and check.
bool in_outbox(const platform::Paths& paths, const MarksIntent& intent);

// Before the upload job sends the outbox file `name`: when an intent in the journal
// under `paths` names it and its publish is not on file, records the publish (the file
// is there, with the intent's size and check). False, with the reason, when that could
// not be written; true when done or when nothing was to be done.
bool record_publish_before_upload(const platform::Paths& paths, std::string_view name, std::string* why);

}  // namespace qir
