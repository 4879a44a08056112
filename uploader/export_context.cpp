/*
 * Carries out what the export steps share: lock-waited reads with the lock panel, log, console and
 * diagnostic lines, and the outbox line write. It also provides the walk, which positions a store
 * file by key and hands each record read to a step's callback until the file ends, the step stops
 * it or a read fails.
 */
#include "uploader/export_context.h"

#include <fmt/format.h>

#include "common/lock_wait.h"
#include "common/log_line.h"

namespace qir::uploader {

records::Status ExportContext::read_waiting(const std::function<records::Status()>& read) {
  // The panel is shown and the windows kept busy only while the record is held by another user.
  // The panel is hidden afterwards on every outcome.
  const records::Status st = wait_out_lock(read, [this] {
    lock_panel.set_visible(true);
    program.runtime.busy();  // the panel shows on the desktop while the record is held
  });
  lock_panel.set_visible(false);
  return st;
}

void ExportContext::log(std::string_view text) { log_line(program, text); }

void ExportContext::console(std::string_view text) { program.runtime.console_line(text); }
void ExportContext::diagnostic(std::string_view text) { program.runtime.diagnostic_line(text); }

bool ExportContext::write_line() { return outbox.write_line(area, &why); }

// Only the first status character is checked, so "00" and "02" both count as a record read.
bool record_read(records::Status st) { return st.str()[0] == '0'; }

std::string failure_line(StoreFile file, std::string_view what, records::Status st) {
  return fmt::format("***** {} {} (STATUS {}) *****", what, ExportFiles::layout(file).name, st.str());
}

WalkEnd walk(ExportContext& ctx, StoreFile file, std::string& area, int key, Lock lock,
             const std::function<bool(std::string& record)>& each) {
  records::IndexedFile& f = ctx.files[file];
  const records::Status started = f.start(area, key);
  // Nothing at or after the start key is an empty walk, not a failure.
  if (started == records::kNotFound) return WalkEnd::kEnd;
  if (!started.ok()) {
    ctx.console(failure_line(file, "ERRO AO POSICIONAR", started));
    return WalkEnd::kFailed;
  }
  for (;;) {
    const records::Status st = ctx.read_waiting([&] { return f.read_next(area); });
    // End of file is tested before record_read, so reaching the end is never reported on the
    // console.
    if (st == records::kEnd) return WalkEnd::kEnd;
    if (!record_read(st)) {
      ctx.console(failure_line(file, "LEITURA INTERROMPIDA EM", st));
      return WalkEnd::kFailed;
    }
    // With kKeep the lock stays on the record, and `each` must rewrite or release it.
    if (lock == Lock::kRelease) f.release();
    ctx.program.runtime.busy();  // a long walk: the windows are drawn meanwhile
    if (!each(area)) return WalkEnd::kStopped;
  }
}

}  // namespace qir::uploader
