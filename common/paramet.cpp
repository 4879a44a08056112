/*
 * Gives the PARAMET record file's layout, built once on first call, shared by callers.
 */
#include "common/paramet.h"

namespace qir::paramet {

const Layout& layout() {
  static const Layout l{"PARAMET", "\\VornelInformatica\\QIR\\Arquivos\\PARAMET.VNL",
                        records::Attributes{kLength, {1, 1, false}, {}}, std::string(kLength, ' ')};
  return l;
}

}  // namespace qir::paramet
