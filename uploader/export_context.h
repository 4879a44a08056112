// What the steps of one register export share: the store files, the outbox writer and
// the job's outbox record area, the lock wait with the window's lock panel, the log and
// the console; and the walk through a store file that every step reads with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/outbox.h"
#include "common/program.h"
#include "platform/forms/controls.h"
#include "uploader/export_files.h"

namespace qir::uploader {

struct ExportContext {
  Program& program;
  ExportFiles& files;
  OutboxWriter& outbox;
  forms::Frame& lock_panel;    // the window's lock panel, shown while a read waits
  OutboxWriter::Record area;  // the job's outbox record area
  std::string why;            // why the outbox could not be written, for the console

  // Issues `read` until the record is free (common/lock_wait.h), with the lock panel
  // shown while it waits and hidden after the last read; that last status.
  records::Status read_waiting(const std::function<records::Status()>& read);
  // A log line (the text in Windows-1252).
  void log(std::string_view text);
  // A console line (Windows-1252).
  void console(std::string_view text);
  // A diagnostic of our own, on standard error (Windows-1252).
  void diagnostic(std::string_view text);
  // WRITE-LINE of the outbox record area. False when the line did not reach the outbox
  // (`why` says why): the run must stop.
  bool write_line();
};

// How a walk through a store file ended.
enum class WalkEnd {
  kEnd,      // no further record (or none at all from the start key)
  kStopped,  // the step stopped it
  kFailed,   // a positioning or read failed; a console line says which and why
};

// What becomes of a record's lock after its read.
enum class Lock {
  kRelease,  // released at once, before the record is looked at
  kKeep,     // kept: the step rewrites the record or releases it
};

// Walks `file` in the order of its key `key` from the first record whose key is not
// less than the key in `area`, each record read with the lock wait into `area` and
// handed to `each`, which returns false to stop the walk. A read that ends with any
// status but a record, the end of the file or "99" ends the walk: the area is never
// used after a failed read.
WalkEnd walk(ExportContext& ctx, StoreFile file, std::string& area, int key, Lock lock,
             const std::function<bool(std::string& record)>& each);

// True when `st` reports a record read ("00", or "02": a duplicate alternate key follows).
bool record_read(records::Status st);

// The console line for a failed operation `what` on the store file `file`.
std::string failure_line(StoreFile file, std::string_view what, records::Status st);

}  // namespace qir::uploader
