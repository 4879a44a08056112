// Storing one catalogue record into its store file.
//
// A record whose prime key is new is written whole, as built from the initial image
// and the body. A record whose key exists is read with its lock, and only the fields
// that the catalogue owns are overwritten, whole fields at a time; every other field
// keeps what the store holds (stock quantities, marks, observation lines, dates, the
// ranges that only the store system uses). The derived fields are then set on the
// record that is written. A record that cannot be read ("99": another program holds
// it) is not stored.
#pragma once

#include <string>

#include "catalogue/record_kinds.h"
#include "platform/records/indexed_file.h"

namespace qir::catalogue {

enum class Stored {
  kAdded,      // new prime key, written
  kUpdated,    // existing record, rewritten with the catalogue's fields
  kDuplicate,  // refused ("22"): a unique alternate key is held by another record
  kNotStored,  // the read or the write failed otherwise ("99", ...): the file keeps what it had
};

struct StoreResult {
  Stored outcome;
  records::Status status;  // the status of the operation that decided it
};

// Stores `fresh` (the kind's record built from its body) into `file` by the rule above.
StoreResult store_record(records::IndexedFile& file, const RecordKind& kind, const std::string& fresh,
                         const ImportOptions& options);

}  // namespace qir::catalogue
