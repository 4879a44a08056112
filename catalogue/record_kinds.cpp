/*
 * Describes, as constant tables, how each tagged record of the catalogue reply becomes a store
 * record. Each kind pairs a byte map from the body into layout fields with the fields the
 * catalogue owns and a derive function that fills copy fields and keys. build_record starts from
 * the layout's initial image and applies the map. The kind's derive function is then run on that
 * record before it is stored. NCM state entries have a separate map that places "TABENCU" bytes
 * inside one entry of an NCM record.
 */
#include "catalogue/record_kinds.h"

#include "catalogue/document_key.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"
#include "common/zoned.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

// The first `len` bytes of `f`, or the bytes of `f` from its `from`-th on.
constexpr FieldDesc head(FieldDesc f, std::size_t len) { return {f.pos, len}; }
// Example: for a field at pos 100 with len 11, tail(f, 8) is pos 107 len 4, covering field bytes 8
// to 11. head(f, 7) covers bytes 1 to 7.
constexpr FieldDesc tail(FieldDesc f, std::size_t from) { return {f.pos + from - 1, f.len - from + 1}; }

// `src` copied into `dst` with its last byte made a digit ("as a number").
void copy_as_number(std::string& r, FieldDesc src, FieldDesc dst) {
  // When dst is longer than src, the extra bytes are blank before the last byte is made plain.
  // Example: a NUMERO of "123  " becomes "123 0". In the tests a blank last byte comes out as '0',
  // for instance "12345 " gives "123450".
  dst.copy(r, src.in(std::string_view(r)));
  make_last_plain(dst.in(r));
}
void copy_text(std::string& r, FieldDesc src, FieldDesc dst) { dst.copy(r, src.in(std::string_view(r))); }

// ---- Code tables: code and description; the one byte after them is dropped once the
// record is stored.
namespace ct = code_tables;
// Body bytes 1-3 hold the code and 4-28 the description: 28 body bytes, all stored.
constexpr BodyCopy kCodeTableBody[] = {{1, ct::kTabCodigo}, {4, ct::kTabDescricao}};
constexpr FieldDesc kCodeTableOwned[] = {ct::kTabCodigo, ct::kTabDescricao, ct::kTabCodcopia};
void derive_code_table(std::string& r, const ImportOptions&) { copy_text(r, ct::kTabCodigo, ct::kTabCodcopia); }

// ---- Products.
using namespace produto;
// Example from the tests: "0000012,50" at body 236 puts "0000012" into PRO-PRECO bytes 1-7 and
// skips the comma at 243. "50" goes into bytes 8-9, and bytes 10-11 keep the initial zeros, giving
// "00000125000". The skipped byte is never checked, so any character works as a separator. The 14
// separators take the 336 body bytes down to 322 stored.
constexpr BodyCopy kProdutoBody[] = {
    {1, kProCodigo},       {7, kProCodalt1},     {25, kProCodalt2},    {43, kProDescr1},
    {83, kProDescr2},      {123, kProDescr3},    {163, kProUnidade},   {165, kProCodtab1},
    {168, kProCodtab2},    {171, kProCodtab3},   {174, kProCodtab4},
    {177, head(kProValor1, 7)},  {185, tail(kProValor1, 8)},   // 184: separator
    {189, head(kProValor2, 7)},  {197, tail(kProValor2, 8)},   // 196
    {201, kProFlag1},      {202, kProFlag2},     {203, kProOrigem},    {204, kProCst},
    {206, head(kProAliquota, 2)}, {209, tail(kProAliquota, 3)},  // 208
    {211, head(kProValor15, 2)},  {214, tail(kProValor15, 3)},   // 213
    {216, head(kProValor4, 2)},   {219, tail(kProValor4, 3)},    // 218
    {221, kProValor5},     {223, kProValor14},   {226, kProNcm},       {234, kProNcmEx},
    {236, head(kProPreco, 7)},    {244, {kProPreco.pos + 7, 2}},    // 243; decimals 3-4 stay zero
    {246, head(kProValor6, 7)},   {254, {kProValor6.pos + 7, 2}},   // 253
    {256, head(kProValor8, 7)},   {264, {kProValor8.pos + 7, 2}},   // 263
    {266, head(kProValor7, 7)},   {274, {kProValor7.pos + 7, 2}},   // 273
    {276, head(kProValor11, 7)},  {284, {kProValor11.pos + 7, 3}},  // 283; decimal 4 stays zero
    {287, head(kProValor12, 7)},  {295, {kProValor12.pos + 7, 3}},  // 294
    {298, kProFlag3},      {299, kProVendido},   {300, kProValor13},
    {307, head(kProPreco2, 7)},   {315, {kProPreco2.pos + 7, 2}},   // 314
    {317, head(kProValor9, 7)},   {325, {kProValor9.pos + 7, 2}},   // 324
    {327, head(kProValor10, 7)},  {335, {kProValor10.pos + 7, 2}},  // 334
};
// Some owned fields get no body bytes, for instance kProInd1, kProInd2 and kProValor3. A built
// record therefore holds the initial image's bytes there.
constexpr FieldDesc kProdutoOwned[] = {
    kProCodigo,  kProCodalt1, kProCodalt2, kProDescr1,  kProCodtab1,  kProDescr2,   kProDescr3,
    kProUnidade, kProCodtab2, kProCodtab3, kProCodtab4, kProInd1,     kProInd2,     kProValor1,
    kProValor2,  kProValor3,  kProFlag1,   kProFlag2,   kProAliquota, kProOrigem,   kProCst,
    kProValor4,  kProValor5,  kProNcm,     kProNcmEx,   kProPreco,    kProValor6,   kProValor7,
    kProValor8,  kProPreco2,  kProValor9,  kProValor10, kProValor11,  kProValor12,  kProFlag3,
    kProVendido, kProValor13, kProValor14, kProValor15,
};
// The code copies in the tails of alternate keys 3 and 4: the product code in edition
// A, zeros in edition B, on every import (an update too).
void derive_produto(std::string& r, const ImportOptions& o) {
  // A blank origin byte is stored as '0'.
  make_last_plain(kProOrigem.in(r));
  // Both copies are rewritten on every call, so edition B keeps zeros here even when the record
  // already held a code.
  for (FieldDesc copy : {kProCodcopia1, kProCodcopia2}) {
    if (o.copy_product_code)
      copy_as_number(r, kProCodigo, copy);
    else
      copy.put(r, "000000");
  }
}

// ---- Customers.
using namespace cliente;
// The skipped ranges (4 + 3 + 15 + 1 + 1 + 4 + 8 = 36 bytes) take the 615 body bytes down to 579
// stored. Bytes 1-301 follow the same map as FORNECE.
constexpr BodyCopy kClienteBody[] = {
    {1, kCliCodigo},       {7, kCliTipopessoa},  {8, kCliCnpj},        {26, kCliCpf},  // 22-25 skipped
    {40, kCliOutrodoc},    {60, head(kCliTexto1, 15)},                  // 37-39 skipped
    {90, head(kCliNome, 40)},                                           // 75-89 skipped
    {130, kCliNome2},      {150, kCliEndereco},  {185, kCliNumero},    {190, kCliCompl},
    {200, kCliBairro},     {225, kCliCidade},    {250, kCliUf},
    {252, head(kCliCep, 5)},    {258, tail(kCliCep, 6)},                // 257 separator
    {261, kCliCodmun},     {268, kCliTexto6},    {298, kCliValor1},    {302, kCliEndereco2},
    {337, kCliNumero2},    {342, kCliCompl2},    {352, kCliBairro2},   {377, kCliCidade2},
    {402, kCliUf2},
    {404, head(kCliCep2, 5)},   {410, tail(kCliCep2, 6)},               // 409 separator
    {413, kCliCodmun2},    {420, kCliTexto8},                           // 434-437 skipped
    {438, kCliLista.field(1, kLisTexto1)}, {458, kCliLista.field(1, kLisTexto3)}, {478, kCliLista.field(2, kLisTexto3)},
    {498, kCliLista.field(1, kLisTexto4)},
    {548, kCliTexto7},     {598, kCliCodtab1},   {601, kCliCodtab2},   {604, kCliFlag1},
    {605, kCliFlag2},      {606, kCliFlag3},     {607, kCliFlag4},      // 608-615 skipped
};
constexpr FieldDesc kClienteOwned[] = {
    kCliCodigo,   kCliNome2,     kCliNome,     kCliTipopessoa, kCliCnpj,      kCliCpf,
    kCliOutrodoc, kCliTexto1,    kCliEndereco, kCliNumero,     kCliCompl,     kCliBairro,
    kCliCidade,   kCliUf,        kCliCep,      kCliTexto6,     kCliValor1,    kCliCodmun,
    kCliEndereco2, kCliNumero2,  kCliCompl2,   kCliBairro2,    kCliCidade2,   kCliUf2,
    kCliCep2,     kCliTexto8,    kCliCodmun2,  kCliCodtab1,    kCliCodtab2,   kCliFlag1,
    kCliFlag4,    kCliFlag3,     kCliTexto7,   kCliFlag2,
    kCliLista.field(1, kLisTexto1), kCliLista.field(1, kLisTexto3), kCliLista.field(2, kLisTexto3), kCliLista.field(1, kLisTexto4),
};
// set_document_key reads the person type and document fields that build_record placed, so it must
// run on a built record.
void derive_cliente(std::string& r, const ImportOptions&) {
  set_document_key(r);
  for (FieldDesc copy : {kCliCodcopia1, kCliCodcopia2, kCliCodcopia3}) copy_as_number(r, kCliCodigo, copy);
  // Address block B: a copy of block A and of the document fields.
  copy_text(r, kCliEndereco, kCliEndereco3);
  // NUMERO, CEP and CPF are copied as numbers, so a blank last byte lands in block B as '0'.
  // Example: CEP "0131010 " becomes "01310100".
  copy_as_number(r, kCliNumero, kCliNumero3);
  copy_text(r, kCliCompl, kCliCompl3);
  copy_text(r, kCliBairro, kCliBairro3);
  copy_text(r, kCliCidade, kCliCidade3);
  copy_text(r, kCliUf, kCliUf3);
  copy_as_number(r, kCliCep, kCliCep3);
  copy_text(r, kCliTexto2, kCliTexto9);
  copy_text(r, kCliTexto3, kCliTexto10);
  copy_text(r, kCliTexto4, kCliTexto11);
  copy_text(r, kCliTexto5, kCliTexto12);
  copy_text(r, kCliCnpj, kCliCnpj3);
  copy_as_number(r, kCliCpf, kCliCpf3);
  copy_text(r, kCliOutrodoc, kCliOutrodoc3);
  copy_text(r, kCliTexto1, kCliTexto13);
}

// ---- Suppliers.
using namespace fornece;
// 31 skipped bytes take the 478 body bytes down to 447 stored.
constexpr BodyCopy kForneceBody[] = {
    {1, kForCodigo},       {7, kForTipopessoa},  {8, kForCnpj},        {26, kForCpf},  // 22-25 skipped
    {40, kForOutrodoc},    {60, head(kForTexto1, 15)},                  // 37-39 skipped
    {90, head(kForNome, 40)},                                           // 75-89 skipped
    {130, kForNome2},      {150, kForEndereco},  {185, kForNumero},    {190, kForCompl},
    {200, kForBairro},     {225, kForCidade},    {250, kForUf},
    {252, head(kForCep, 5)},    {258, tail(kForCep, 6)},                // 257 separator
    {261, kForCodmun},     {268, kForTexto6},    {298, kForValor1},    {302, kForTexto2},
    {322, kForTexto3},     {342, kForTexto4},    {362, kForTexto5},    {412, kForTexto7},
    {462, kForCodtab1},    {465, kForCodtab2},   {468, kForFlag1},     {469, kForFlag2},
    {470, kForFlag3},                                                   // 471-478 skipped
};
constexpr FieldDesc kForneceOwned[] = {
    kForCodigo,  kForNome2,   kForNome,    kForTipopessoa, kForCnpj,    kForCpf,     kForOutrodoc,
    kForTexto1,  kForEndereco, kForNumero, kForCompl,      kForBairro,  kForCidade,  kForUf,
    kForCep,     kForCodmun,  kForTexto6,  kForValor1,     kForTexto2,  kForTexto3,  kForTexto4,
    kForTexto5,  kForTexto7,  kForCodtab1, kForCodtab2,    kForFlag1,   kForFlag2,   kForFlag3,
};
// Same key rule as customers, but only two code copies.
void derive_fornece(std::string& r, const ImportOptions&) {
  set_document_key(r);
  copy_as_number(r, kForCodigo, kForCodcopia1);
  copy_as_number(r, kForCodigo, kForCodcopia2);
}

// ---- CFOP codes.
using namespace tabecfo;
// Byte 7 is the only skipped byte: 54 body bytes, 53 stored.
constexpr BodyCopy kTabecfoBody[] = {
    {1, kCfoCodigo}, {5, kCfoCompl}, {8, kCfoDescricao},  // 7 skipped
    {43, kCfoFlag1}, {44, kCfoFlag2}, {45, kCfoFlag3},    {46, kCfoFlag4},
    {47, kCfoValor1}, {50, kCfoValor2}, {52, kCfoValor3}, {54, kCfoFlag5},
};
constexpr FieldDesc kTabecfoOwned[] = {
    kCfoCodigo, kCfoCompl,  kCfoDescricao, kCfoFlag1,  kCfoFlag2, kCfoFlag3,
    kCfoFlag4,  kCfoValor1, kCfoValor2,    kCfoValor3, kCfoFlag5,
};
// Used by kinds that have no derived fields.
void derive_nothing(std::string&, const ImportOptions&) {}

// ---- NCM codes: a new NCM record frees its 30 state entries.
using namespace tabencm;
// Four decimal points are skipped: 72 body bytes, 68 stored.
constexpr BodyCopy kTabencmBody[] = {
    {1, kNcmCodigo}, {9, kNcmEx}, {11, kNcmDescricao},
    {46, head(kNcmValor1, 2)}, {49, tail(kNcmValor1, 3)},  // 48 point
    {51, head(kNcmValor2, 2)}, {54, tail(kNcmValor2, 3)},  // 53
    {56, head(kNcmValor3, 2)}, {59, tail(kNcmValor3, 3)},  // 58
    {61, head(kNcmValor4, 2)}, {64, tail(kNcmValor4, 3)},  // 63
    {66, kNcmValor5},
};
// The state entry array is owned as a whole, although the body maps no bytes into it.
constexpr FieldDesc kTabencmOwned[] = {
    kNcmCodigo, kNcmEx, kNcmDescricao, kNcmEstados.whole(), kNcmValor1, kNcmValor2, kNcmValor3, kNcmValor4, kNcmValor5,
};

// ---- One state entry of an NCM record ("TABENCU"); fields of the entry.
constexpr BodyCopy kStateEntryBody[] = {
    {13, head(kNcmUfval3, 2)}, {16, tail(kNcmUfval3, 3)},  // 15 point
    {17, head(kNcmUfval1, 3)}, {21, tail(kNcmUfval1, 4)},  // 20
    {23, head(kNcmUfval2, 3)}, {27, tail(kNcmUfval2, 4)},  // 26
    {29, head(kNcmUfval4, 3)}, {33, tail(kNcmUfval4, 4)},  // 32
    {36, head(kNcmPercred, 3)}, {40, tail(kNcmPercred, 4)},  // 39
    {43, kNcmUfflag},
};

// Order is the order in which the reader tests tags. The numbers are body_length and the bytes
// dropped after the body. Only the code tables drop a byte.
constexpr RecordKind kKinds[] = {
    {"TABEMAR", 28, 1, WorkFile::kTabemar, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"TABEGRU", 28, 1, WorkFile::kTabegru, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"TABECLA", 28, 1, WorkFile::kTabecla, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"TABECCU", 28, 1, WorkFile::kTabeccu, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"TABERAM", 28, 1, WorkFile::kTaberam, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"TABEZON", 28, 1, WorkFile::kTabezon, kCodeTableBody, kCodeTableOwned, derive_code_table},
    {"PRODUTO", 336, 0, WorkFile::kProduto, kProdutoBody, kProdutoOwned, derive_produto},
    {"CLIENTE", 615, 0, WorkFile::kCliente, kClienteBody, kClienteOwned, derive_cliente},
    {"FORNECE", 478, 0, WorkFile::kFornece, kForneceBody, kForneceOwned, derive_fornece},
    {"TABECFO", 54, 0, WorkFile::kTabecfo, kTabecfoBody, kTabecfoOwned, derive_nothing},
    {"TABENCM", 72, 0, WorkFile::kTabencm, kTabencmBody, kTabencmOwned, derive_nothing},
};

}  // namespace

const Layout& layout_of(WorkFile f) {
  switch (f) {
    case WorkFile::kProduto: return produto::layout();
    case WorkFile::kCliente: return cliente::layout();
    case WorkFile::kFornece: return fornece::layout();
    case WorkFile::kTabemar: return ct::layout(ct::Table::kTabemar);
    case WorkFile::kTabegru: return ct::layout(ct::Table::kTabegru);
    case WorkFile::kTabecla: return ct::layout(ct::Table::kTabecla);
    case WorkFile::kTabeccu: return ct::layout(ct::Table::kTabeccu);
    case WorkFile::kTaberam: return ct::layout(ct::Table::kTaberam);
    case WorkFile::kTabezon: return ct::layout(ct::Table::kTabezon);
    case WorkFile::kTabecfo: return tabecfo::layout();
    case WorkFile::kTabencm: return tabencm::layout();
  }
  // Reached only for a value outside the enumerators.
  return produto::layout();
}

std::span<const RecordKind> record_kinds() { return kKinds; }

std::span<const BodyCopy> state_entry_map() { return kStateEntryBody; }

// Record bytes that no BodyCopy targets keep the initial image. The body must hold at least the
// last `from + len - 1` bytes of the map.
std::string build_record(const RecordKind& kind, std::string_view body) {
  std::string record = layout_of(kind.file).initial;
  for (const BodyCopy& c : kind.body) c.to.copy(record, body.substr(c.from - 1, c.to.len));
  return record;
}

}  // namespace qir::catalogue
