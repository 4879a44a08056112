/*
 * Wraps a store file's indexed file, made only when its layout's path can be placed under the
 * root.
 */
#include "transfers/store_file.h"

namespace qir::transfers {

StoreFile::StoreFile(const platform::Paths& paths, const layouts::Layout& layout) : layout_(layout) {
  if (auto host = paths.host(layout.path)) file_.emplace(*host, layout.attributes);
}

records::Status StoreFile::open(records::OpenMode mode) {
  // A path outside the root left no file, so open reports it missing without trying.
  if (!file_) return records::kFileMissing;
  return file_->open(mode);
}

void StoreFile::close() {
  if (is_open()) file_->close();
}

}  // namespace qir::transfers
