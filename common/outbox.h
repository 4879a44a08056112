// The outbox writer: names, opens and fills the outbox files.
//
// Everything the programs send to the site travels in outbox files in the outbox
// folder `\VornelInformatica\Sincronizar\` (current drive), which the upload job posts
// and deletes. A job hands the writer one outbox record at a time in the record buffer
// `W-REGISTRO` (a tag, then each field after a "|", then "|" and "&", blanks behind);
// the writer frames it as an outbox line and starts a new file after every 500 lines
// (or before a group of lines that a job keeps together and that would not fit).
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
// One writer lives for the whole program run: the previous file's time survives from
// one job run to the next, so no two files of the program get the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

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

  // WRITE-LINE: writes the record in `area` (or W-REGISTRO) as one outbox line, after a
  // new file when the current one holds 500 lines. Changes `area` (the blanked
  // characters). False, with the reason in `why`, when the line did not reach the file;
  // a line that returned true is in a complete outbox file only once lines_published()
  // counts it.
  bool write_line(Record& area, std::string* why);
  bool write_line(std::string* why) { return write_line(registro_, why); }

  // Makes the next `lines` lines (the lines of one sale) go into one file: when the
  // current file holds lines and they would not fit behind them, it is published and a
  // new one opened. So the file is published with fewer than 500 lines. False, with the
  // reason, as write_line().
  bool keep_together(int lines, std::string* why);

  // What a job that marks the data of its outbox files learns of each publish.
  class PublishWatch {
   public:
    virtual ~PublishWatch() = default;
    // Before the file takes the name `name` (a file name of the outbox folder; called
    // again with the next name when that one is taken): its bytes are complete and on
    // disk in `draft`. False, with the reason, stops the publish: the pass fails.
    virtual bool before_publish(std::string_view name, const std::filesystem::path& draft, std::string* why) = 0;
    // The file shows under `name`, and the name is durable.
    virtual void published(std::string_view name) = 0;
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
  bool find_folder();
  bool open_file();
  bool put_line(Record& area);
  // False, with the pass's reason in `why`.
  bool failed(std::string* why) const;
  bool take_fresh_time();
  bool publish();
  bool fail(std::string message);
  std::string windows_name(std::string_view extension) const;
  // The name of the current file in the outbox folder, with `extension`.
  std::string host_name(std::string_view extension) const;
  // Whether the current file's name with `extension` was found taken in this pass.
  bool taken(std::string_view extension) const;

  platform::Clock& clock_;
  const platform::Paths& paths_;
  Field<8> date_{"00000000"};     // W-DATA
  Field<8> hora_arq_{"00000000"}; // W-HORA-ARQ
  Field<8> hora_ant_{"00000000"}; // W-HORA-ANT
  Record registro_;               // W-REGISTRO
  int lines_in_file_ = 0;
  std::uint64_t lines_written_ = 0;
  std::uint64_t lines_published_ = 0;
  platform::DraftFile draft_;  // the file being written, under its unlisted name
  std::filesystem::path folder_;  // the outbox folder of the pass, found once
  std::unordered_set<std::string> taken_;  // writers' names of the folder, in lower case
  bool failed_ = false;
  std::string error_;  // why the pass failed, for the console
  PublishWatch* watch_ = nullptr;
};

}  // namespace qir
