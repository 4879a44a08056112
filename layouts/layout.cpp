/*
 * Turns a store file's name, record length and key fields into record-file attributes, and builds
 * its path as the store folder followed by NAME.VNL.
 */
#include "layouts/layout.h"

#include <fmt/format.h>

#include "common/places.h"

namespace qir::layouts {
namespace {

records::Key key(FieldDesc field, bool duplicates) { return records::Key{field.pos, field.len, duplicates}; }

}  // namespace

Layout store_layout(std::string_view name, std::size_t length, FieldDesc prime,
                    std::initializer_list<KeyDesc> alternates, std::string initial) {
  // The prime key never takes duplicates, and the alternates keep the order in which they are
  // declared.
  records::Attributes attributes{length, key(prime, false), {}};
  for (const KeyDesc& k : alternates) attributes.alternates.push_back(key(k.field, k.duplicates));
  return Layout{name, fmt::format("{}{}.VNL", places::kStoreFolder, name), std::move(attributes), std::move(initial)};
}

}  // namespace qir::layouts
