#include "catalogue/update_rule.h"

#include <fmt/format.h>

#include "layouts/tabencm.h"

namespace qir::catalogue {
namespace {

using records::Status;

bool done(Status st) { return st.ok() || st == records::kDuplicateAllowed; }

// A record of `kind` that the store file refused with `st`: its line in `why`.
Stored refused(const RecordKind& kind, std::string_view record, Status st, std::string* why) {
  const std::string_view key = layout_of(kind.file).prime_key().in(record);
  const bool person = kind.file == WorkFile::kCliente || kind.file == WorkFile::kFornece;
  if (st == records::kDuplicateKey && person) {
    *why = fmt::format("***** {} {} NAO GRAVADO: DOCUMENTO JA CADASTRADO EM OUTRO CODIGO *****", kind.tag, key);
    return Stored::kDocumentTaken;
  }
  *why = fmt::format("***** {} {} NAO GRAVADO (STATUS {}) *****", kind.tag, key, st.str());
  return Stored::kNotStored;
}

// The console line of a state record that is not stored, and why.
std::string state_not_stored(std::string_view body, std::string_view reason) {
  return fmt::format("***** {} {} {} NAO GRAVADO: {} *****", kStateTag, kStateKey.in(body), kStateUf.in(body), reason);
}

std::string status_reason(Status st) { return fmt::format("STATUS {}", st.str()); }

}  // namespace

Stored store_record(WorkFiles& files, const RecordKind& kind, std::string_view body, const ImportOptions& options,
                    std::string* why) {
  const std::string fresh = build_record(kind, body);
  records::IndexedFile* file = files[kind.file];
  if (!file) return refused(kind, fresh, records::kFileMissing, why);
  std::string area = fresh;
  Status read = file->read(area);
  if (read == records::kNotFound) {
    kind.derive(area, options);
    const Status w = file->write(area);
    if (done(w)) return Stored::kAdded;
    // Another program (a second importer) may have written the key since the miss: a
    // write refused "22" is taken once as an update, with a locked read. Still no
    // record: another unique key refused it, and the record is not stored.
    area = fresh;
    if (w != records::kDuplicateKey || (read = file->read(area)) == records::kNotFound)
      return refused(kind, fresh, w, why);
  }
  if (!read.ok()) return refused(kind, fresh, read, why);
  for (const FieldDesc& f : kind.owned) f.copy(area, f.in(std::string_view(fresh)));
  kind.derive(area, options);
  const Status rw = file->rewrite(area);
  if (done(rw)) return Stored::kUpdated;
  file->release();
  return refused(kind, fresh, rw, why);
}

Stored store_state_entry(WorkFiles& files, std::string_view body, std::string* why) {
  using namespace layouts::tabencm;
  records::IndexedFile* ncm = files[WorkFile::kTabencm];
  if (!ncm) {
    *why = state_not_stored(body, status_reason(records::kFileMissing));
    return Stored::kNotStored;
  }
  std::string area = layout().initial;
  kNcmChave.copy(area, kStateKey.in(body));
  const Status read = ncm->read(area);
  if (!read.ok()) {
    *why = state_not_stored(body, status_reason(read));
    return Stored::kNotStored;
  }
  const std::string_view uf = kStateUf.in(body);
  std::size_t k = find_state(area, uf);
  if (k == 0) {
    k = find_state(area, "  ");
    if (k != 0) kNcmEstados.field(k, kNcmUf).copy(area, uf);
  }
  if (k == 0) {
    ncm->release();
    *why = state_not_stored(body, "TABELA DE ESTADOS CHEIA");
    return Stored::kNotStored;
  }
  for (const BodyCopy& c : state_entry_map())
    kNcmEstados.field(k, c.to).copy(area, body.substr(c.from - 1, c.to.len));
  const Status rw = ncm->rewrite(area);
  if (done(rw)) return Stored::kUpdated;
  ncm->release();
  *why = state_not_stored(body, status_reason(rw));
  return Stored::kNotStored;
}

}  // namespace qir::catalogue
