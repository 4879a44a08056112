// The walk of the catalogue reply ARQRES.TXT.
//
// The reply is a stream of tagged records of fixed width with no line structure:
// two head bytes, then records, each a leading byte, a 7-character tag and a body of
// the tag's width, and at the end a leading byte and the tag "FIM_FIM" (bytes after it
// are never read). The end of the file where a leading byte is due ends the walk too.
// A tag that matches none (upper case, exact) is passed over by stepping on eight bytes
// at a time: the next byte is taken as a leading byte and the seven after it as a tag.
//
// The reply is read through the shared reply stream (common/reply_stream.h). Each
// record is stored as soon as its body has been read, by the update rule
// (update_rule.h), which also words what it does not store; a "TABENCU" record changes
// one state entry of an existing NCM record. A record that the end of the file cuts
// short is not stored, and the walk ends there.
// A store file that reports a permanent error ("30": a group of its changes could not
// be committed) ends the walk too, with a console line: nothing more can be stored in
// it until it is closed.
//
// A reply that stores nothing and holds no "FIM_FIM" is no catalogue reply (an error
// page of the server, a reply with bytes in front of its head): it gets one diagnostic.
// So does a reply cut short, and a customer or supplier passed over because another
// code holds its document key: the import writes no console line for them. Records
// stored before a fault stay stored.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/record_kinds.h"
#include "catalogue/work_files.h"

namespace qir::catalogue {

// Where the job writes its console lines.
using Console = std::function<void(std::string_view line)>;

// What one walk did.
struct WalkSummary {
  bool opened = false;          // the reply could be opened
  bool end_tag = false;         // the walk ended at "FIM_FIM"
  bool cut_short = false;       // the end of the file came inside a tag or a body
  bool no_catalogue = false;    // stored nothing and met no end tag: no catalogue reply
  std::size_t added = 0;        // new records written
  std::size_t updated = 0;      // existing records updated (state entries included)
  std::size_t not_stored = 0;   // records refused or dropped (each with a line)
  bool stopped = false;         // a store file reported a permanent error: the walk ended there
};

// Walks `reply` and stores its records into `files` (open for update) by the update
// rule. Writes one line for every record that it cannot store: to `console`, or to
// `diagnostic` (our own diagnostics) where the head says. `busy`, when given, is called
// once a record, so that the window can be drawn during a long walk.
WalkSummary walk_reply(const std::filesystem::path& reply, WorkFiles& files, const ImportOptions& options,
                       const Console& console, const Console& diagnostic, const std::function<void()>& busy = {});

}  // namespace qir::catalogue
