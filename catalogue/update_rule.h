// Storing one catalogue record into its store file: the update rule.
//
// A record whose prime key is new is written whole, as built from the initial image
// and the body. A record whose key exists is read with its lock, and only the fields
// that the catalogue owns are overwritten, whole fields at a time; every other field
// keeps what the store holds (stock quantities, marks, observation lines, dates, the
// ranges that only the store system uses). The derived fields are then set on the
// record that is written. A new record whose write is refused "22" because another
// program (a second importer) wrote its key since it was missed is updated instead,
// read again with its lock, by the same rule; that is tried once. A record that cannot
// be read ("99": another program holds it) or written is not stored, and the store
// file keeps what it had.
//
// A state record ("TABENCU") changes one state entry of an existing NCM record: the
// entry that holds its state, else the first free one.
//
// The rule words the line of every record that it does not store: a console line, but
// for a customer or supplier refused because another code holds its document key,
// which the import passes over without a console line (the line is then one of our
// own diagnostics).
#pragma once

#include <string>
#include <string_view>

#include "catalogue/record_kinds.h"
#include "catalogue/work_files.h"

namespace qir::catalogue {

enum class Stored {
  kAdded,          // new prime key, written
  kUpdated,        // existing record, rewritten with the catalogue's fields
  kNotStored,      // refused or not readable: the file keeps what it had
  kDocumentTaken,  // a customer or supplier whose document key another code holds: the
                   // file keeps what it had
};

// Builds the record of `kind` from `body` and stores it into its work file by the rule
// above. kDocumentTaken, with the diagnostic in `why`, when the file refuses a customer
// or supplier for its document key ("22"); kNotStored, with the console line in `why`,
// when it refuses another record ("22": another unique key) or cannot read or write it
// ("99", ...).
Stored store_record(WorkFiles& files, const RecordKind& kind, std::string_view body, const ImportOptions& options,
                    std::string* why);

// Changes one state entry of the NCM record that `body` (the 43 bytes of a "TABENCU"
// record) names, reading the record with its lock and rewriting it. kNotStored, with
// the console line in `why`, when the record cannot be read or rewritten or has no
// entry left for a new state; the record is then left as it was.
Stored store_state_entry(WorkFiles& files, std::string_view body, std::string* why);

}  // namespace qir::catalogue
