// The common area: the named items that the windows of one program share.
//
// Windows never call each other's code: a window puts what the next job needs into
// these items and opens the job's window by name; the job reads them when it runs.
// The area starts filled with blanks and nothing resets it.
#pragma once

#include <span>
#include <string_view>

#include "common/field.h"

namespace qir {

struct CommonArea {
  Field<10> w_chamada;       // W-CHAMADA: which run a job is asked for
  Field<8> w_datref;         // W-DATREF: DDMMYYYY
  Field<1> w_drivesis;       // W-DRIVESIS
  Field<10> w_ambiente;      // W-AMBIENTE: "TESTE" or "OFICIAL"
  Field<10> w_versao;        // W-VERSAO
  Field<1> w_ctrlote;        // W-CTRLOTE
  Field<487> w_area_lnk;     // W-AREA-LNK
  Field<11> l_acessos;       // L-ACESSOS
  Field<6> l_codicli;        // L-CODICLI
  Field<6> l_codifor;        // L-CODIFOR
  Field<6> l_codiven;        // L-CODIVEN
  Field<6> l_codired;        // L-CODIRED
  Field<6> l_codiemp;        // L-CODIEMP
  Field<332> l_link;         // L-LINK, fields below
  Field<99> l_link_emp;      // L-LINK-EMP
  Field<96> l_formularios;   // L-FORMULARIOS
  Field<596> l_dados_email;  // L-DADOS-EMAIL
  Field<489> w_campos_nfe;   // W-CAMPOS-NFE

  // Fields of L-LINK.
  static constexpr FieldDesc kLkEmpresa{26, 6};     // LK-EMPRESA
  static constexpr FieldDesc kLkTextoLog{57, 210};  // LK-TEXTO-LOG: the text of the next log line
  static constexpr FieldDesc kLkChaveNfe{162, 24};  // LK-CHAVE-NFE, inside LK-TEXTO-LOG
  static constexpr FieldDesc kLkUsuario{313, 10};   // LK-USUARIO: the acting user
  static constexpr FieldDesc kUserKey{313, 20};     // the key of the acting user's record

  // Fields of L-LINK-EMP.
  static constexpr FieldDesc kLeCodigo{1, 4};       // LE-CODIGO: "0000" after a job gave up
  static constexpr FieldDesc kLeUsuario{5, 40};     // LE-USUARIO: the user while an e-invoice window runs

  // Fields of L-DADOS-EMAIL: the request of an e-mail or SMS window.
  static constexpr FieldDesc kDeFlag{1, 1};         // DE-FLAG: "S"
  static constexpr FieldDesc kDeDestino1{2, 50};    // DE-DESTINO-1: address or phone number
  static constexpr FieldDesc kDeDestino2{52, 50};   // DE-DESTINO-2
  static constexpr FieldDesc kDeDestino3{102, 50};  // DE-DESTINO-3
  static constexpr FieldDesc kDeDestino4{152, 50};  // DE-DESTINO-4
  static constexpr FieldDesc kDeRemetente{202, 50}; // DE-REMETENTE: sender address, or the SMS's sender name
  static constexpr FieldDesc kDeAssunto{252, 100};  // DE-ASSUNTO: the e-mail's subject
  static constexpr FieldDesc kDeTexto1{352, 120};   // DE-TEXTO-1: the e-mail's text
  static constexpr FieldDesc kDeTexto2{472, 120};   // DE-TEXTO-2
  static constexpr FieldDesc kDeRequest = adjacent(kDeFlag, kDeDestino1, kDeDestino2, kDeDestino3, kDeDestino4,
                                                   kDeRemetente, kDeAssunto, kDeTexto1, kDeTexto2);  // bytes 1-591

  std::span<char> lk(FieldDesc f) { return f.in(l_link.span()); }
  std::string_view lk(FieldDesc f) const { return f.in(l_link.view()); }
  std::span<char> le(FieldDesc f) { return f.in(l_link_emp.span()); }
  std::string_view le(FieldDesc f) const { return f.in(l_link_emp.view()); }
  std::span<char> de(FieldDesc f) { return f.in(l_dados_email.span()); }
  std::string_view de(FieldDesc f) const { return f.in(l_dados_email.view()); }

  // The item of that name ("W-CHAMADA", "L-LINK", ... or an L-LINK field such as
  // "LK-USUARIO"), or an empty span when there is none.
  std::span<char> item(std::string_view name);
};

}  // namespace qir
