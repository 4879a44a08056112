// A store file as a job keeps it: its layout and its indexed file under the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layouts/layout.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::transfers {

// A status of an operation that was done ("00", or "02": done, with a duplicate
// alternate key).
inline bool done(const records::Status& st) { return st.str()[0] == '0'; }

// A record area as its bytes, for the fields that read them.
inline std::string_view view(const std::string& s) { return s; }

class StoreFile {
 public:
  // The store file of `layout` on the drives of `paths`.
  StoreFile(const platform::Paths& paths, const layouts::Layout& layout);

  // The file's internal name: "PRODUTO", "NOTAFIS", ... (7 characters each).
  std::string_view name() const { return layout_.name; }
  const layouts::Layout& layout() const { return layout_; }
  // A record area holding the layout's initial image.
  std::string image() const { return layout_.initial; }

  // Opens the file; "35" when its path cannot be placed under the root.
  records::Status open(records::OpenMode mode);
  // Why the last open failed (the file missing when its path cannot be placed).
  records::OpenProblem open_problem() const { return file_ ? file_->open_problem() : records::OpenProblem{}; }
  // Closes the file when it is open; what the close reports is not looked at.
  void close();
  bool is_open() const { return file_ && file_->is_open(); }

  records::IndexedFile* operator->() { return &*file_; }
  records::IndexedFile& operator*() { return *file_; }

 private:
  const layouts::Layout& layout_;
  std::optional<records::IndexedFile> file_;
};

}  // namespace qir::transfers
