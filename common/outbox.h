// The outbox writer: names, opens and fills the outbox files.
//
// Everything the programs send to the site travels in outbox files in the outbox
// folder `\VornelInformatica\Sincronizar\` (current drive), which the upload job posts
// and deletes. A job hands the writer one outbox record at a time in the record buffer
// `W-REGISTRO` (a tag, then each field after a "|", then "|" and "&", blanks behind);
// the writer frames it as an outbox line and starts a new file after every 500 lines,
// also in the middle of a record whose lines go on (a sale's).
//
// Outbox file: `\VornelInformatica\Sincronizar\` + `W-DATA` (YYYYMMDD) + the file's
// time (HHMMSScc) + ".txt"; the lines back to back, no line ends, at most 500 a file.
// Outbox line: "L", the line number in the file as 3 digits (001 to 500), "=", then
// the record up to and including its first "&" (at most 999 characters in all).
// Before a line is framed, every ";", "'", "<", ">" and double quote of the whole
// record buffer becomes a blank; "|" and "&" stay.
//
// A file is written as a draft (platform/draft_file.h) under a name that the upload job
// does not list ("*.tmp"), and appears in the outbox under its own name only once it
// is complete and on disk, its name synced, and the store files' changes made before
// it durable (a flush point; a group lost during the pass keeps the file from showing),
// so an upload never sends half a file, nor one that a power cut could take back. No file that exists is ever emptied: a name that is
// taken makes the writer take the next hundredth of a second. The writer reports a
// failed open, write or close, so that no caller marks data as exported that did not
// reach a complete outbox file: once a call has failed, the file is dropped and every
// further call of the pass fails with the same reason, until the next `open()`. A
// failing call puts its reason, in words for a console line, into `why`.
//
// Files are published in units: a file that fills up while the record of its last
// line goes on (the job says so) is held back, complete and on disk, under a held name
// ("*.hld": unlisted, and left alone by the removal of abandoned drafts), and the files
// that follow it join its unit until one fills up at the end of a record, or the pass
// ends; then the unit's files are published in order. So the lines of a record are
// published whole, and a watch (a job that marks its records as sent) can make one
// intent for all the files that its records' lines span before any of them shows.
//
// One writer lives for the whole program run: the previous file's time survives from
// one job run to the next, so no two files of the program get the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/field.h"
#include "common/places.h"
#include "platform/clock.h"
#include "platform/draft_file.h"
#include "platform/paths.h"

namespace qir {

class OutboxWriter {
 public:
  using Record = Field<1000>;  // W-REGISTRO, and a job's own outbox record area

  static constexpr int kLinesPerFile = 500;
  static constexpr std::size_t kRecordReach = 995;  // characters of the record a line can carry

  // The writer of a program run; files go to the outbox folder that `paths` maps.
  OutboxWriter(platform::Clock& clock, const platform::Paths& paths);
  // Closes (and publishes) the file still open.
  ~OutboxWriter();
  OutboxWriter(const OutboxWriter&) = delete;
  OutboxWriter& operator=(const OutboxWriter&) = delete;

  // W-DATA: the outbox date YYYYMMDD of the files opened from now on ("00000000" at start).
  void set_date(std::string_view yyyymmdd) { date_.set(yyyymmdd); }
  // W-DATA := today's date YYMMDD from the clock + 20000000. Returns false, and leaves
  // W-DATA as it was, when the clock cannot be read.
  bool take_date_from_clock();
  std::string_view date() const { return date_.view(); }

  // W-REGISTRO: the record buffer that `write_line()` writes. The caller fills it with
  // blanks and builds the record in it.
  Record& record() { return registro_; }

  // OPEN-OUTBOX: starts a pass with a new, empty outbox file named by W-DATA and a
  // fresh time, line counter 0 (a file still open is closed first). Creates the outbox
  // folder when it is missing. False, with the reason in `why`, when no file could be
  // opened.
  bool open(std::string* why);

  // Whether the record that a line carries goes on in the next line handed over.
  enum class RecordGoesOn : bool { kNo, kYes };

  // WRITE-LINE: writes the record in `area` (or W-REGISTRO) as one outbox line, after a
  // new file when the current one holds 500 lines. Changes `area` (the blanked
  // characters). False, with the reason in `why`, when the line did not reach the file;
  // a line that returned true is in a complete outbox file only once lines_published()
  // counts it. With RecordGoesOn::kYes the line's record goes on in the next line: a
  // file that fills up after it waits for the file with the record's last line.
  bool write_line(Record& area, std::string* why, RecordGoesOn goes_on = RecordGoesOn::kNo);
  bool write_line(std::string* why) { return write_line(registro_, why); }

  // A file of a unit at its publish.
  struct UnitFile {
    std::filesystem::path bytes;  // where its bytes are, whole and on disk
    std::string held;             // the outbox name it waits under until it shows ("*.hld")
    std::string name;             // the outbox name it takes
    std::uint64_t first = 0;      // the point before its first line
    std::uint64_t end = 0;        // the point after its last line
  };
  enum class Intent { kNone, kMade, kFailed };

  // What a job that marks the data of its outbox files learns of each publish.
  class PublishWatch {
   public:
    virtual ~PublishWatch() = default;
    // Before the files of a unit take their names (called again, with the names then
    // given, when one was taken): their bytes are complete and on disk. kMade when an
    // intent names the files, which then wait under their held names until they show;
    // kNone when nothing is to be marked; kFailed, with the reason, stops the publish
    // (the pass fails).
    virtual Intent before_publish(const std::vector<UnitFile>& unit, std::string* why) = 0;
    // A file of a unit with an intent shows under `name`, and the name is durable.
    virtual void published(std::string_view name) = 0;
    // The publish of a unit with an intent stopped after a file of it may have shown:
    // the files not shown wait under their held names for the next pass to complete.
    virtual void left_unfinished() = 0;
  };
  // Tells `watch` (null: nobody) of every publish from now on.
  void watch(PublishWatch* watch) { watch_ = watch; }

  // Closes the current file and publishes it in the outbox under its name. True when
  // every line of the pass is in a published outbox file (also when no file was open
  // and nothing failed). False, with the reason in `why`, otherwise.
  bool close(std::string* why);

  // Marks follow the publish. A point is a place in the pass's stream of lines: every
  // line handed over successfully so far. The data that those lines carry is in the
  // site's copy to come once published(point) holds, that is once every one of them is
  // in an outbox file that has been closed, synced and shown under its name; only then
  // may a job mark that data as sent (PendingMarks keeps a job's marks until then).
  // After a failure, published() stays false for every point past the last published
  // file, so that data is never marked and waits for the next run.
  std::uint64_t point() const { return lines_written_; }
  // The point before the first line of the record that the last line handed over
  // carries (the record's lines are the ones after it, up to point()).
  std::uint64_t record_start() const { return record_start_; }
  bool published(std::uint64_t point) const { return lines_published_ >= point; }

  // The line counter of the current file (0 to 500).
  int line_count() const { return lines_in_file_; }
  // Lines of this pass (since open()) handed over successfully / in published files.
  std::uint64_t lines_written() const { return lines_written_; }
  std::uint64_t lines_published() const { return lines_published_; }
  // W-HORA-ARQ and W-HORA-ANT: the time of the current file and of the one opened before.
  std::string_view file_time() const { return hora_arq_.view(); }
  std::string_view previous_time() const { return hora_ant_.view(); }
  // The 51-character Windows path of the current (or last) outbox file.
  std::string file_name() const;
  bool is_open() const { return draft_.is_open(); }

 private:
  // A file of the unit being written: a complete one held back under its held name,
  // or the current one at the unit's publish.
  struct Part {
    std::string held;   // its held name (its first name's date and time, "*.hld")
    std::string stamp;  // W-DATA and the file's time: the name it takes, without extension
    int lines = 0;
    std::uint64_t first = 0;  // the point before its first line
  };

  bool find_folder();
  bool open_file();
  bool put_line(Record& area, RecordGoesOn goes_on);
  // False, with the pass's reason in `why`.
  bool failed(std::string* why) const;
  bool take_fresh_time();
  // Takes a fresh time whose file names the pass has not found taken; false when the
  // clock could not be read (`clock_failed`) or no such time came.
  bool take_free_time(bool* clock_failed);
  bool no_free_time(bool clock_failed, std::string_view what);
  bool hold_file();
  bool publish();
  // The unit's files (held_) as a watch learns of them, the current one still under its
  // draft name unless `current_held`.
  std::vector<UnitFile> unit_files(bool current_held) const;
  bool show(std::size_t k, bool held, bool intended);
  bool stop_unit(std::size_t k, bool intended, std::string message);
  bool fail(std::string message);
  std::string windows_path(std::string_view stamp) const;
  std::string windows_name(std::string_view extension) const;
  // The name of the current file in the outbox folder, with `extension`.
  std::string host_name(std::string_view extension) const;
  // Whether the name `stamp` + `extension` was found taken in this pass.
  bool taken(std::string_view stamp, std::string_view extension) const;
  // W-DATA and W-HORA-ARQ: the current file's name without extension.
  std::string stamp() const;

  platform::Clock& clock_;
  const platform::Paths& paths_;
  Field<8> date_{"00000000"};     // W-DATA
  Field<8> hora_arq_{"00000000"}; // W-HORA-ARQ
  Field<8> hora_ant_{"00000000"}; // W-HORA-ANT
  Record registro_;               // W-REGISTRO
  int lines_in_file_ = 0;
  std::uint64_t lines_written_ = 0;
  std::uint64_t lines_published_ = 0;
  std::uint64_t record_start_ = 0;
  std::uint64_t file_start_ = 0;  // the point before the current file's first line
  bool in_record_ = false;        // the last line's record goes on
  platform::DraftFile draft_;  // the file being written, under its unlisted name
  std::vector<Part> held_;     // the files of the current unit held back (and at its publish, the current one)
  std::filesystem::path folder_;  // the outbox folder of the pass, found once
  std::unordered_set<std::string> taken_;  // writers' names of the folder, in lower case
  bool failed_ = false;
  std::string error_;  // why the pass failed, for the console
  PublishWatch* watch_ = nullptr;
};

// The extension of a held file, and whether `name` is one: a writer's date and time (16
// digits), then that extension in any case.
inline constexpr std::string_view kHeldExtension = ".hld";
bool held_name(std::string_view name);

// The outbox name one hundredth after the outbox name `name` (a writer's date and time,
// then its extension): the next one to try when `name` is taken. Empty after the day's
// last hundredth, or when `name` is no writer's.
std::string next_hundredth(std::string_view name);

// Removes the held files of the outbox under `paths`, and says which in `removed`. Only
// for a caller that holds the marks journal and has settled its intents: no pass is
// then holding a file back, and none waits to be completed.
void remove_held_files(const platform::Paths& paths, std::vector<std::string>* removed);

}  // namespace qir
