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
    if (!f || !f->open(mode).ok()) all = false;
  }
  return all;
}

void WorkFiles::close_all() {
  for (auto& f : files_)
    if (f && f->is_open()) f->close();
}

}  // namespace qir::catalogue
