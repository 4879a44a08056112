/*
 * Holds one indexed file per work file, in WorkFile order, and leaves a slot empty when its path
 * cannot be placed under the root. open_all, open_failures and close_all each treat an empty slot
 * as missing or pass it by. open_failures reads what open_all left.
 */
#include "catalogue/work_files.h"


namespace qir::catalogue {

WorkFiles::WorkFiles(const platform::Paths& paths) {
  for (std::size_t i = 0; i < kWorkFiles; ++i) {
    const layouts::Layout& layout = layout_of(static_cast<WorkFile>(i));
    if (auto host = paths.host(layout.path))
      files_[i] = std::make_unique<records::IndexedFile>(*host, layout.attributes);
  }
}

bool WorkFiles::open_all(records::OpenMode mode) {
  bool all = true;
  for (auto& f : files_) {
    // There is no early exit, so every file is tried after a failure.
    if (!f || !f->open(mode).ok()) all = false;
  }
  return all;
}

void WorkFiles::open_failures(OpenFailures& out) const {
  for (std::size_t i = 0; i < kWorkFiles; ++i) {
    const std::string& path = layout_of(static_cast<WorkFile>(i)).path;
    const auto& f = files_[i];
    if (!f) {
      out.add(path, records::kFileMissing, records::OpenProblem{});
    } else if (!f->is_open()) {
      out.add(path, f->status(), f->open_problem());
    }
  }
}

void WorkFiles::close_all() {
  for (auto& f : files_)
    if (f && f->is_open()) f->close();
}

}  // namespace qir::catalogue
