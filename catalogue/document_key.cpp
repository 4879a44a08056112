#include "catalogue/document_key.h"

#include "common/cliente.h"
#include "common/fornece.h"

namespace qir::catalogue {

using namespace cliente;

// Customers and suppliers share the shape of their first 184 bytes.
static_assert(kCliTipopessoa.pos == fornece::kForTipopessoa.pos && kCliCnpj.pos == fornece::kForCnpj.pos &&
              kCliCpf.pos == fornece::kForCpf.pos && kCliOutrodoc.pos == fornece::kForOutrodoc.pos &&
              kCliChaveDocumento.pos == fornece::kForChaveDocumento.pos &&
              kCliChaveDocumento.len == fornece::kForChaveDocumento.len);

void set_document_key(std::string& r) {
  char& type = r[kCliTipopessoa.offset()];
  if (type == 'O') type = 'D';
  const std::string_view record(r);
  std::string_view document;
  switch (type) {
    case 'F': document = kCliCpf.in(record); break;
    case 'J': document = kCliCnpj.in(record); break;
    case 'D': document = kCliOutrodoc.in(record); break;
    default: break;
  }
  const std::string key(document);
  kCliChaveDocumento.put(r, key);
}

}  // namespace qir::catalogue
