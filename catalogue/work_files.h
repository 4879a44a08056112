// The eleven store files that the catalogue import keeps, open together for one run.
#pragma once

#include <array>
#include <memory>

#include "catalogue/record_kinds.h"
#include "common/open_failure.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::catalogue {

class WorkFiles {
 public:
  // The files at their store paths under `paths`, with the attributes of their layouts.
  explicit WorkFiles(const platform::Paths& paths);

  // The file; nullptr when its path cannot be placed under the root.
  records::IndexedFile* operator[](WorkFile f) { return files_[static_cast<std::size_t>(f)].get(); }

  // Opens every file in `mode`, in the order of WorkFile, trying each whatever failed
  // before; true when every open reported "00".
  bool open_all(records::OpenMode mode);
  // After open_all: a console line for each file that did not open (the file and why).
  void open_failures(OpenFailures& out) const;
  // Closes every file, without looking at the statuses.
  void close_all();

 private:
  std::array<std::unique_ptr<records::IndexedFile>, kWorkFiles> files_;
};

}  // namespace qir::catalogue
