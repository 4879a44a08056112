/*
 * Finds a common-area item by its name for code that only knows the name as text. Each call builds
 * a table of names and writable spans. The W- and L- entries cover whole items. The LK- and LE-
 * entries are sub-ranges of L-LINK and L-LINK-EMP, so writing through them changes those items.
 */
#include "common/common_area.h"

namespace qir {

std::span<char> CommonArea::item(std::string_view name) {
  struct Named {
    std::string_view name;
    std::span<char> bytes;
  };
  const Named items[] = {
      {"W-CHAMADA", w_chamada.span()},   {"W-DATREF", w_datref.span()},
      {"W-DRIVESIS", w_drivesis.span()}, {"W-AMBIENTE", w_ambiente.span()},
      {"W-VERSAO", w_versao.span()},     {"W-CTRLOTE", w_ctrlote.span()},
      {"W-AREA-LNK", w_area_lnk.span()}, {"L-ACESSOS", l_acessos.span()},
      {"L-CODICLI", l_codicli.span()},   {"L-CODIFOR", l_codifor.span()},
      {"L-CODIVEN", l_codiven.span()},   {"L-CODIRED", l_codired.span()},
      {"L-CODIEMP", l_codiemp.span()},   {"L-LINK", l_link.span()},
      {"L-LINK-EMP", l_link_emp.span()}, {"L-FORMULARIOS", l_formularios.span()},
      {"L-DADOS-EMAIL", l_dados_email.span()}, {"W-CAMPOS-NFE", w_campos_nfe.span()},
      {"LK-EMPRESA", lk(kLkEmpresa)},    {"LK-TEXTO-LOG", lk(kLkTextoLog)},
      {"LK-CHAVE-NFE", lk(kLkChaveNfe)}, {"LK-USUARIO", lk(kLkUsuario)},
      {"LE-USUARIO", le(kLeUsuario)},
  };
  // The search is linear and stops at the first equal name; the match is exact, so a lower-case or
  // blank-padded name finds nothing.
  for (const auto& it : items)
    if (it.name == name) return it.bytes;
  // An unknown name gives an empty span, which a caller can test with empty().
  return {};
}

}  // namespace qir
