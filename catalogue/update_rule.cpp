#include "catalogue/update_rule.h"

namespace qir::catalogue {

using records::Status;

StoreResult store_record(records::IndexedFile& file, const RecordKind& kind, const std::string& fresh,
                         const ImportOptions& options) {
  std::string area = fresh;
  const Status read = file.read(area);
  if (read == records::kNotFound) {
    kind.derive(area, options);
    const Status w = file.write(area);
    if (w.ok() || w == records::kDuplicateAllowed) return {Stored::kAdded, w};
    return {w == records::kDuplicateKey ? Stored::kDuplicate : Stored::kNotStored, w};
  }
  if (!read.ok()) return {Stored::kNotStored, read};

  for (const FieldDesc& f : kind.owned) f.copy(area, f.in(std::string_view(fresh)));
  kind.derive(area, options);
  const Status rw = file.rewrite(area);
  if (rw.ok() || rw == records::kDuplicateAllowed) return {Stored::kUpdated, rw};
  file.release();
  return {rw == records::kDuplicateKey ? Stored::kDuplicate : Stored::kNotStored, rw};
}

}  // namespace qir::catalogue
