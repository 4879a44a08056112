/*
 * Sets a person record's document key from the field its person type selects, first rewriting type
 * 'O' as 'D' in the record itself.
 */
#include "catalogue/document_key.h"

#include "layouts/person.h"

namespace qir::catalogue {

using namespace layouts::person;

void set_document_key(std::string& r) {
  char& type = r[kTipopessoa.offset()];
  if (type == 'O') type = 'D';
  const std::string_view record(r);
  std::string_view document;
  switch (type) {
    case 'F': document = kCpf.in(record); break;
    case 'J': document = kCnpj.in(record); break;
    case 'D': document = kOutrodoc.in(record); break;
    // Any other type leaves the document empty, and that empty value is what gets put into the
    // key.
    default: break;
  }
  const std::string key(document);
  kChaveDocumento.put(r, key);
}

}  // namespace qir::catalogue
