// One verdict on a run journal, with the store files as the proof. The run, the review
// (`vnl journal`) and the settle by hand take it alike, from one reader (run_journal.h).
//
// A journal read whole that holds a cut run is judged as it stands: each booking's
// stock move by its stock note (stock_note.h), its item and its history record by their
// keys. A journal that is not whole (bad entries, a torn tail) may have lost bookings,
// headers or the end of a run; the files are compared with what it kept:
//
//   a run that ended   (its E whole, or its end's B and I entries whole and a bad entry
//                      after them): no booking of it waits to be settled. Each of its
//                      bookings whose item is on file but whose B entry the journal lost
//                      gets it back, so the site's resend gets its return line; each of its
//                      headers whose I entry was lost owes its issue again (an invoice that
//                      holds a protocol is printed again, never sent again)
//   the return file    (the transfers) the return lines of the last run that got to its
//                      post-back (RETORNO.TXT): a booked line whose item is on file and
//                      that the journal does not name gets its B entry back (its return
//                      line kept for a site that may send it again, which is harmless when
//                      the site has it); and where the journal names no invoice of the cut
//                      run, its invoices start after every one that the return file and the
//                      journal name (all of them when no run ever wrote a return file)
//   the cut run        every trace of it in the files: the stock notes of every product
//                      (the moves of the run that each stock holds, with their quantities
//                      and items), its items and history records (the transfers: those of
//                      the invoice numbers from its first on, in its series, whose header is
//                      its own or missing; the goods entries: those the notes name, and the
//                      history records of its date, its user and its minutes, or, in a
//                      damaged journal that names no date of it, those whose item is not on
//                      file), its headers and the counter. History records are looked for
//                      over every date only where the journal is damaged or the files show
//                      what it lost. What the files show of a booking that the journal lost
//                      is settled as a whole booking is: the transfers take the run back
//                      whole, a goods entry stands by its item. A booking of a torn tail
//                      whose traces are nowhere stood for no change, and is dropped
//
// A run that the journal shows cut, whose lines the return file holds, got past its end
// (the return file is written after it): it ended, and nothing of it is taken back.
//
// The run's id is its R entry's; where that entry is not whole, the stock note of one of
// its bookings (which names the run with that booking's seq and item), or of one of its
// items found in the files, gives it, or a note whose run begins with 8 or more digits
// that the bad R entry still holds. Where nothing gives it, a stock note of a run that
// the journal does not name tells nothing: a person decides that line.
//
// What no file tells is a stock that a cut run of the build before left at neither end
// of its moves, or whose note names a run that nothing ties to the journal: there a
// person decides, one line at a time (`vnl journal ... --booked N --not-booked N`, N
// the line's entry number): booked, the line's move is in the stock; not booked, it is
// not. The settle then does what it does with a move that a note
// proves. A word on a line that a file tells is refused when the file says otherwise.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "transfers/run_journal.h"
#include "transfers/settle.h"
#include "transfers/store_file.h"

namespace qir::transfers {

// A person's word on the lines that no file tells, by the line's entry number: whether
// its move is in the stock.
using Decisions = std::map<std::size_t, bool>;

// One booking of a cut run, as the journal and the files tell it.
struct JudgedBooking {
  enum class Source {
    kWhole,  // a whole entry of the journal
    kTorn,   // a whole entry inside the torn tail, which the files show done
    kFiles,  // lost from the journal: the files alone show it (its stock note, its item or
             // its history record)
  };
  Booking booking;  // what is known of it; a lost one's seq is its note's, or 0
  Source source = Source::kWhole;
  bool item_on_file = false;         // its item, with its product and quantity
  std::optional<bool> stock_holds;   // its move, as a file proves it (none: no file tells)
  bool history_on_file = false;
  bool asks = false;                 // no file tells its move, a person must: the line stops the run
  std::string asks_why;              // what the files show instead (Windows-1252)
  std::optional<bool> decided;       // that person's word: its move is in the stock
  bool stands = false;               // kept (what is missing made), else taken back
};

struct Verdict {
  std::string failure;  // a store file that could not be read (Windows-1252): nothing decided
  // The cut run, when there is one.
  bool cut = false;
  std::string run;              // its id (empty: a run of the build before, or no file names it)
  bool of_build_before = false;
  std::vector<JudgedBooking> bookings;  // the journal's in their order, then the lost ones
  std::vector<OpenedHeader> headers;    // the transfers: the headers it wrote, the ones the files show included
  std::string series;                   // the transfers: the series of its invoices
  std::optional<std::string> counter_floor;  // the transfers: the counter before its first invoice, where known
  std::string counter;                       // the transfers: the counter as the files hold it now
  bool compared = false;   // the journal was not whole: the files were compared with it
  std::size_t lost = 0;    // bookings the journal lost (or its torn tail held) that the files show
  // What the files restore of the runs that ended.
  std::vector<std::string> restored_booked;  // return bodies
  std::vector<std::string> restored_owed;    // invoices (kInvoiceWidth)

  // The lines that no file tells and no person has decided (their entry numbers).
  std::vector<std::size_t> questions() const;
  // Whether there is anything to settle or restore.
  bool settles() const { return cut || !restored_booked.empty() || !restored_owed.empty(); }
};

// Judges `journal` (read; damaged or not, but parsed) against `files` (open: for input,
// or for update, when every read's lock is handed back at once), reading under `wait`,
// with the person's words `decisions`. `last_return`: the transfers' last return file
// (RETORNO.TXT) as it stands; nothing (nullopt) when there is none.
Verdict judge_journal(const RunJournal& journal, RunFiles files, const LockWait& wait, const Decisions& decisions,
                      const std::optional<std::string>& last_return = std::nullopt);

// The transfers' last return file (RETORNO.TXT) under `paths` into `out`, nothing when
// it is missing or `kind` is the goods entries'. False, with the reason, when it cannot
// be read.
bool read_last_return(const JournalKind& kind, const platform::Paths& paths, std::optional<std::string>* out,
                      std::string* why);

// The highest invoice number above `floor` that a header (any type) or a transfer item
// of the series `series` uses, into `out` (9 digits; empty when none). The status of a
// read that failed, else "00".
records::Status highest_number_used(RunFiles files, const LockWait& wait, std::string_view series,
                                    const Decimal& floor, std::string& out);

// Where the person's words `decisions` go against `v` (one line each, Windows-1252): a
// line that no booking of the cut run has, a line that a file tells otherwise. Empty:
// every word taken.
std::vector<std::string> refused_decisions(const Verdict& v, const Decisions& decisions);

}  // namespace qir::transfers
