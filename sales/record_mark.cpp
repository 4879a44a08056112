/*
 * Picks the identity fields by the store file's layout name and hashes them with CRC-32 into the
 * check that a cut pass keeps. set_mark compares that check between its locked read and its
 * rewrite, so a record written later under a reused key is left untouched.
 */
#include "sales/record_mark.h"

#include <string>

#include "common/crc32.h"
#include "common/lock_wait.h"
#include "layouts/autocom.h"
#include "layouts/histmov.h"

namespace qir::sales {

namespace {

constexpr FieldDesc kSaleIdentity[] = {layouts::autocom::kAucData, layouts::autocom::kAucHora,
                                       layouts::autocom::kAucTotal};
constexpr FieldDesc kMovementIdentity[] = {layouts::histmov::kHisTipocli, layouts::histmov::kHisCliente,
                                           layouts::histmov::kHisDocumento, layouts::histmov::kHisTipo,
                                           layouts::histmov::kHisQtd};

}  // namespace

std::span<const FieldDesc> identity_of(std::string_view store) {
  if (store == layouts::autocom::layout().name) return kSaleIdentity;
  if (store == layouts::histmov::layout().name) return kMovementIdentity;
  return {};
}

std::uint32_t image_check(std::string_view record, std::string_view store) {
  std::string identity;
  for (const FieldDesc& field : identity_of(store))
    if (field.end() <= record.size()) identity += field.in(record);
  return crc32(identity);
}

records::Status set_mark(records::IndexedFile& file, std::string_view key, FieldDesc mark, char value,
                         const std::function<void()>& waiting, std::optional<std::uint32_t> image,
                         std::string_view store, bool* changed) {
  const records::Attributes& attributes = file.attributes();
  std::string area(attributes.record_length, ' ');
  // Only the prime key goes into a blank area. The read then fills in every other byte with what
  // the store holds now.
  FieldDesc{attributes.prime.pos, attributes.prime.len}.put(area, key);
  const records::Status read = wait_out_lock([&] { return file.read(area); }, waiting);
  if (!read.ok()) return read;
  if (image && image_check(area, store) != *image) {
    // The lock is let go before returning, so a record that no longer matches stays unchanged and
    // is not held.
    file.release();
    *changed = true;
    return records::kOk;
  }
  mark.in(area)[0] = value;
  const records::Status rewritten = file.rewrite(area);
  file.release();
  return rewritten;
}

}  // namespace qir::sales
