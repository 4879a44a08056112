/*
 * Builds a CLIENTE- or FORNECE-shaped layout: the code as prime key, the document key unique, and
 * both name-plus-code-copy keys allowing duplicates.
 */
#include "layouts/person.h"

namespace qir::layouts::person {

Layout person_layout(std::string_view name, std::size_t length, std::string initial) {
  return store_layout(name, length, kCodigo,
                      {{kChaveDocumento}, {adjacent(kNome2, kCodcopia1), kDuplicates},
                       {adjacent(kNome, kCodcopia2), kDuplicates}},
                      std::move(initial));
}

}  // namespace qir::layouts::person
