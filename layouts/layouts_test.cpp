// The store layouts: attributes, field positions and initial images, and the list that
// finds them by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/histmov.h"
#include "layouts/layout_list.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"
#include "layouts/usuario.h"

namespace qir::layouts {
namespace {

using records::Attributes;
using records::Key;

// One expected layout: the name to look up, the range table to check against, the attributes
// written out by hand, and the named fields that must fall on range bounds.
struct LayoutCase {
  std::string name;
  std::span<const ImageRange> image;
  Attributes attributes;              // as the layout tables give them
  std::vector<FieldDesc> fields;      // named fields of the layout
};

// Builds the expected values for every layout except PARAMET and USUARIO, which the name-order
// test checks on their own. Each brace block confines its using directive, because the files share
// short names such as layout and image_ranges; those names are qualified anyway.
std::vector<LayoutCase> cases() {
  using namespace produto;
  using namespace cliente;
  using namespace fornece;
  using namespace tabecfo;
  using namespace tabencm;
  // Attributes are written as {record length, prime {pos, len}, alternates {pos, len,
  // duplicates}}. For CLIENTE and FORNECE the alternates {7, 23}, {30, 26} and {56, 66} cover
  // bytes 7-29, 30-55 and 56-121.
  std::vector<LayoutCase> list = {
      {"PRODUTO", produto::image_ranges(),
       {943, {1, 6}, {{7, 18, true}, {25, 18, true}, {43, 46, true}, {89, 9, true}}},
       {kProCodigo, kProCodalt1, kProCodalt2, kProDescr1, kProCodcopia1, kProCodtab1, kProCodcopia2,
        kProDescr2, kProDescr3, kProUnidade, kProCodtab2, kProCodtab3, kProCodtab4, kProInd1, kProInd2,
        kProValor1, kProValor2, kProValor3, kProFlag1, kProFlag2, kProAliquota, kProOrigem, kProCst,
        kProValor4, kProValor5, kProNcm, kProNcmEx, kProPreco, kProValor6, kProValor7, kProValor8,
        kProPreco2, kProValor9, kProValor10, kProValor11, kProValor12, kProEstoque, kProEstoque2,
        kProFlag3, kProVendido, kProValor13, kProValor14, kProValor15, kProMarca}},
      {"CLIENTE", cliente::image_ranges(),
       {2039, {1, 6}, {{7, 23, false}, {30, 26, true}, {56, 66, true}}},
       {kCliCodigo, kCliDocumento, kCliChaveDocumento, kCliNome2, kCliCodcopia1, kCliNome, kCliCodcopia2,
        kCliTipopessoa, kCliCnpj, kCliCpf, kCliOutrodoc, kCliTexto1, kCliEndereco, kCliNumero, kCliCompl,
        kCliBairro, kCliCidade, kCliUf, kCliCep, kCliTexto2, kCliTexto3, kCliTexto4, kCliTexto5,
        kCliTexto6, kCliValor1, kCliCodmun, kCliEndereco3, kCliNumero3, kCliCompl3, kCliBairro3,
        kCliCidade3, kCliUf3, kCliCep3, kCliTexto9, kCliTexto10, kCliTexto11, kCliTexto12, kCliCnpj3,
        kCliCpf3, kCliOutrodoc3, kCliTexto13, kCliEndereco2, kCliNumero2, kCliCompl2, kCliBairro2,
        kCliCidade2, kCliUf2, kCliCep2, kCliTexto8, kCliCodmun2, kCliCodtab1, kCliCodtab2,
        kCliCodcopia3, kCliFlag1, kCliFlag4, kCliFlag3, kCliObs1, kCliObs2, kCliObs3, kCliObs4,
        kCliTexto7, kCliLista.whole(), kCliData, kCliFlag2}},
      {"FORNECE", fornece::image_ranges(),
       {1407, {1, 6}, {{7, 23, false}, {30, 26, true}, {56, 66, true}}},
       {kForCodigo, kForDocumento, kForChaveDocumento, kForNome2, kForCodcopia1, kForNome, kForCodcopia2,
        kForTipopessoa, kForCnpj, kForCpf, kForOutrodoc, kForTexto1, kForEndereco, kForNumero, kForCompl,
        kForBairro, kForCidade, kForUf, kForCep, kForTexto2, kForTexto3, kForTexto4, kForTexto5,
        kForTexto6, kForValor1, kForCodmun, kForCodtab1, kForCodtab2, kForFlag3, kForFlag2, kForFlag1,
        kForObs1, kForObs2, kForObs3, kForObs4, kForTexto7, kForLista.whole(), kForData}},
      {"TABECFO", tabecfo::image_ranges(),
       {349, {1, 6}, {}},
       {kCfoCodigo, kCfoCompl, kCfoChave, kCfoDescricao, kCfoFlag1, kCfoFlag2, kCfoFlag3, kCfoFlag4,
        kCfoValor1, kCfoValor2, kCfoTabela, kCfoValor3, kCfoFlag5}},
      {"TABENCM", tabencm::image_ranges(),
       {1031, {1, 10}, {}},
       {kNcmCodigo, kNcmEx, kNcmChave, kNcmDescricao, kNcmEstados.whole(), kNcmValor1, kNcmValor2, kNcmValor3,
        kNcmValor4, kNcmValor5, kNcmEstados.field(1, kNcmUf), kNcmEstados.field(30, kNcmPercred)}},
  };
  {
    using namespace autocom;
    list.push_back({"AUTOCOM", autocom::image_ranges(),
                    {1159, {1, 8}, {{9, 10, true}, {19, 6, true}, {25, 8, true}}},
                    {kAucVenda, kAucChave1, kAucChave2, kAucData, kAucSituacao, kAucTexto1, kAucTexto2, kAucHora,
                     kAucPag91, kAucTotal, kAucPag01, kAucPag02, kAucPag03, kAucPag06, kAucPag04, kAucPag05,
                     kAucPag90, kAucTexto3, kAucTexto4, kAucPag03Compl, kAucFlag1, kAucExportado}});
  }
  {
    using namespace autoite;
    list.push_back({"AUTOITE", autoite::image_ranges(),
                    {306, {1, 11}, {}},
                    {kAuiVenda, kAuiItem, kAuiCancelado, kAuiProduto, kAuiTexto1, kAuiTexto2, kAuiValor,
                     kAuiTexto3, kAuiAliquota, kAuiSittrib}});
    using namespace notafis;
    // The alternate key {4, 21} lies inside the 24-byte prime key and covers bytes 4-24.
    list.push_back({"NOTAFIS", notafis::image_ranges(),
                    {6118, {1, 24}, {{4, 21, true}, {25, 8, true}}},
                    {kNfsTipo, kNfsNumero, kNfsSerie, kNfsCompl, kNfsTipocli, kNfsCliente, kNfsData, kNfsFlag1,
                     kNfsFlag10, kNfsValor1, kNfsValor2, kNfsOperacao, kNfsTotvalor1.at, kNfsTotvalor2.at,
                     kNfsData2, kNfsHora, kNfsTotitens1.at, kNfsTotbase.at, kNfsTotIcms.at, kNfsTotdifbase.at,
                     kNfsTotitens2.at, kNfsTotitens3.at, kNfsFlag11, kNfsUsuario, kNfsData3, kNfsHora2,
                     kNfsChaveAcesso, kNfsProtocolo, kNfsModelo, kNfsFlag12, kNfsCfop.whole(),
                     cfop_field(1, kNfsCfopTotal1).at, cfop_field(4, kNfsCfopTotal2).at,
                     rate_field(1, 1, kNfsAliq).at, rate_field(4, 5, kNfsAliqValor4).at,
                     rate_field(2, 3, kNfsAliqIcms).at}});
  }
  {
    using namespace notaite;
    list.push_back({"NOTAITE", notaite::image_ranges(),
                    {1756, {1, 27}, {}},
                    {kNfiNota, kNfiItem, kNfiProduto, kNfiCodalt1, kNfiCodalt2, kNfiInd1, kNfiInd2, kNfiUnidade,
                     kNfiDescr1, kNfiDescr2, kNfiDescr3, kNfiFlag1, kNfiCst, kNfiGrupocfop, kNfiFator.at,
                     kNfiQtd.at, kNfiPreco.at, kNfiFlag2, kNfiFlag3, kNfiFlag4, kNfiTotal.at, kNfiPreco2.at,
                     kNfiPreco3.at, kNfiValor1.at, kNfiAliquota.at, kNfiBase.at, kNfiIcms.at, kNfiValor2.at,
                     kNfiDifbase.at, kNfiTrib, kNfiPercred.at, kNfiNcm, kNfiNcmEx, kNfiValor3, kNfiValor4,
                     kNfiTotal2.at, kNfiFlag5}});
  }
  {
    using namespace histmov;
    // The alternate key {22, 56} covers bytes 22-77, from HIS-TIPOCLI through HIS-ITEM.
    list.push_back({"HISTMOV", histmov::image_ranges(),
                    {330, {1, 21}, {{22, 56, true}}},
                    {kHisProduto, kHisData, kHisHora, kHisSeq, kHisTipocli, kHisCliente, kHisTexto1, kHisData2,
                     kHisHora2, kHisProduto2, kHisDocumento, kHisTipo, kHisNumnf, kHisSerie, kHisNfcompl, kHisItem,
                     kHisUnidade, kHisQtd, kHisPreco, kHisFator, kHisValor1, kHisValor2, kHisValor3, kHisValor4,
                     kHisAliquota, kHisValor5, kHisUsuario, kHisFlag1, kHisFlag2, kHisEnviado}});
  }
  {
    using namespace movimen;
    list.push_back({"MOVIMEN", movimen::image_ranges(),
                    {466, {1, 11}, {}},
                    {kMvmTipo, kMvmDocumento, kMvmChave, kMvmData, kMvmTexto1, kMvmLinhas, kMvmUsuario1, kMvmData1,
                     kMvmHora1, kMvmUsuario2, kMvmData2, kMvmHora2}});
  }
  {
    using namespace movitem;
    list.push_back({"MOVITEM", movitem::image_ranges(),
                    {450, {1, 14}, {}},
                    {kMviTipo, kMviDocumento, kMviItem, kMviChave, kMviProduto, kMviCodalt1, kMviCodalt2, kMviInd1,
                     kMviInd2, kMviDescr1, kMviDescr2, kMviDescr3, kMviUnidade, kMviQtd.at, kMviFator.at,
                     kMviPreco.at}});
  }
  // The six code tables share one range table and one set of attributes. Their alternate key {4,
  // 28} is the description plus the code's copy, bytes 4-31, without duplicates.
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"})
    list.push_back({table, code_tables::image_ranges(), {31, {1, 3}, {{4, 28, false}}},
                    {code_tables::kTabCodigo, code_tables::kTabDescricao, code_tables::kTabCodcopia}});
  return list;
}

// True when the field begins where one image range begins and ends where one ends.
bool on_range_bounds(std::span<const ImageRange> image, FieldDesc f) {
  // The start and the end may come from different ranges, so a field spanning several ranges still
  // passes. For example, a field at bytes 22-77 passes if one range starts at 22 and another ends
  // at 77. Only a field that cuts into a range fails.
  bool starts = false, ends = false;
  for (const auto& r : image) {
    starts |= r.field.pos == f.pos;
    ends |= r.field.end() == f.end();
  }
  return starts && ends;
}

TEST(CatalogueLayouts, AttributesPathsAndImagesAreConsistent) {
  for (const LayoutCase& c : cases()) {
    // Tags every failure below with the layout's name, since one test walks all the cases.
    SCOPED_TRACE(c.name);
    const Layout* l = find_layout(c.name);
    // ASSERT stops the test on a missing layout before l is dereferenced, and the cases after it
    // then go unchecked.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->name, c.name);
    // The backslashes are C++ escapes. The expected path is the store folder written out, followed
    // by NAME.VNL.
    EXPECT_EQ(l->path, "\\VornelInformatica\\QIR\\Arquivos\\" + c.name + ".VNL");
    EXPECT_EQ(l->attributes, c.attributes);
    EXPECT_EQ(l->initial.size(), c.attributes.record_length);
    // The range table must span the whole record. The image is then rebuilt from that table and
    // compared byte for byte with the layout's own image.
    EXPECT_TRUE(covers(c.image, c.attributes.record_length));
    EXPECT_EQ(l->initial, build_image(c.image, c.attributes.record_length));
    for (const Key& k : l->attributes.alternates)
      EXPECT_LE(k.pos - 1 + k.len, l->attributes.record_length);
    for (const FieldDesc& f : c.fields) {
      SCOPED_TRACE(testing::Message() << "field at " << f.pos << " width " << f.len);
      // end() is the 1-based last byte, which equals the 0-based offset just past the field, so a
      // field that ends on the record's last byte passes.
      EXPECT_LE(f.end(), c.attributes.record_length);
      EXPECT_TRUE(on_range_bounds(c.image, f));
    }
  }
}

// A lookup returns the very object that the file's layout() returns, whatever the case of the
// name.
TEST(CatalogueLayouts, FoundWithoutRegardToCase) {
  EXPECT_EQ(find_layout("produto"), &produto::layout());
  EXPECT_EQ(find_layout("TabeZon"), &code_tables::layout(code_tables::Table::kTabezon));
}

TEST(LayoutList, NamesEveryStoreFileOnceInNameOrder) {
  std::vector<std::string> names;
  for (const Layout* l : all_layouts()) names.emplace_back(l->name);
  // The expected order is plain byte order. For example, TABECCU precedes TABECFO because their
  // sixth letters are C and F.
  EXPECT_EQ(names, (std::vector<std::string>{"AUTOCOM", "AUTOITE", "CLIENTE", "FORNECE", "HISTMOV", "MOVIMEN", "MOVITEM", "NOTAFIS", "NOTAITE", "PARAMET",
                                             "PRODUTO", "TABECCU", "TABECFO", "TABECLA", "TABEGRU", "TABEMAR",
                                             "TABENCM", "TABERAM", "TABEZON", "USUARIO"}));
  for (const std::string& name : names) EXPECT_EQ(find_layout(name)->name, name);
  // A longer name gets no prefix match, since same_name first demands equal lengths. An empty name
  // matches no layout.
  EXPECT_EQ(find_layout("PRODUTOS"), nullptr);
  EXPECT_EQ(find_layout(""), nullptr);
  EXPECT_EQ(histmov::layout().attributes, (Attributes{330, {1, 21}, {{22, 56, true}}}));
  // PARAMET and USUARIO are not in cases(), so they are checked here: PARAMET has a one-byte prime
  // key, and both images are all blanks.
  EXPECT_EQ(paramet::layout().attributes, (Attributes{8090, {1, 1}, {}}));
  EXPECT_EQ(usuario::layout().attributes, (Attributes{11893, {1, 20}, {}}));
  EXPECT_EQ(paramet::layout().initial, std::string(8090, ' '));
  EXPECT_EQ(usuario::layout().initial, std::string(11893, ' '));
}

// Customers and suppliers: one shape of bytes 1-184 (fields, keys, initial image), each
// file with its own names for the fields.
TEST(CatalogueLayouts, CustomersAndSuppliersShareTheirFirst184Bytes) {
  // Each pair must sit at the same bytes in both files and end by byte 184, where the shared head
  // stops.
  const std::pair<FieldDesc, FieldDesc> same[] = {
      {cliente::kCliCodigo, fornece::kForCodigo},         {cliente::kCliDocumento, fornece::kForDocumento},
      {cliente::kCliChaveDocumento, fornece::kForChaveDocumento}, {cliente::kCliNome2, fornece::kForNome2},
      {cliente::kCliCodcopia1, fornece::kForCodcopia1},   {cliente::kCliNome, fornece::kForNome},
      {cliente::kCliCodcopia2, fornece::kForCodcopia2},   {cliente::kCliTipopessoa, fornece::kForTipopessoa},
      {cliente::kCliCnpj, fornece::kForCnpj},             {cliente::kCliCpf, fornece::kForCpf},
      {cliente::kCliOutrodoc, fornece::kForOutrodoc},     {cliente::kCliTexto1, fornece::kForTexto1},
  };
  for (auto [c, f] : same) {
    EXPECT_EQ(c.pos, f.pos);
    EXPECT_EQ(c.len, f.len);
    EXPECT_LE(c.end(), 184u);
  }
  // The head bytes of the two images agree, and so do the prime key and all three alternates. Code
  // that reads the head or the keys of one record therefore reads the other's the same way.
  EXPECT_EQ(cliente::layout().initial.substr(0, 184), fornece::layout().initial.substr(0, 184));
  EXPECT_EQ(cliente::layout().attributes.prime, fornece::layout().attributes.prime);
  EXPECT_EQ(cliente::layout().attributes.alternates, fornece::layout().attributes.alternates);
  // The document key ends at byte 29, the last byte of the alternate key {7, 23}.
  EXPECT_EQ(cliente::kCliChaveDocumento.end(), 29u);
}

// A range's fill applied to every byte, as the layout tables say it.
TEST(CatalogueLayouts, ImageFillsTextDigitsSignedAndConstants) {
  const std::string& p = produto::layout().initial;
  // at takes 1-based positions, as FieldDesc does, and turns them into substr's 0-based offset.
  auto at = [&](const std::string& image, std::size_t pos, std::size_t len) { return image.substr(pos - 1, len); };
  EXPECT_EQ(at(p, 1, 6), "000000");
  EXPECT_EQ(at(p, 7, 76), std::string(76, ' '));
  EXPECT_EQ(at(p, 83, 6), "000000");
  // Some ranges hold preset bytes instead of a blank or zero fill.
  EXPECT_EQ(at(p, 189, 4), "  32");
  EXPECT_EQ(at(p, 215, 11), "00000010000");
  // A signed range is zeros with '@' in its last byte, the +0 of histmov.h. The width varies, 14
  // bytes here and 11 below.
  EXPECT_EQ(at(p, 428, 14), "0000000000000@");
  EXPECT_EQ(at(p, 539, 11), "0000000000@");
  EXPECT_EQ(at(p, 550, 11), "0000000000@");
  EXPECT_EQ(at(p, 594, 11), "0000000000@");
  EXPECT_EQ(at(p, 679, 1), " ");
  EXPECT_EQ(at(p, 794, 1), " ");
  EXPECT_EQ(at(p, 821, 111), std::string(111, ' '));
  EXPECT_EQ(at(p, 932, 12), std::string(12, '0'));

  const std::string& n = tabencm::layout().initial;
  // Entries 1, 17 and 30 all start with the same 28 bytes: two blanks for the state, five zeros, a
  // blank, then twenty zeros.
  for (std::size_t k : {1u, 17u, 30u}) {
    EXPECT_EQ(tabencm::kNcmEstados.field(k, tabencm::kNcmUf).in(n), "  ");
    EXPECT_EQ(at(n, tabencm::kNcmEstados.field(k, tabencm::kNcmUf).pos, 28), "  00000 00000000000000000000");
  }
  EXPECT_EQ(at(n, 886, 23), std::string(23, '0'));
  EXPECT_EQ(at(n, 909, 111), std::string(111, ' '));

  EXPECT_EQ(code_tables::layout(code_tables::Table::kTabemar).initial, std::string(31, ' '));
  EXPECT_EQ(at(tabecfo::layout().initial, 84, 144), std::string(144, '0'));
  EXPECT_EQ(at(cliente::layout().initial, 1375, 525), std::string(525, ' '));
  EXPECT_EQ(at(cliente::layout().initial, 1900, 8), "00000000");
  // FORNECE's list runs from 761 to 1285 (761 + 5 × 105 - 1), so its date begins at 1286.
  EXPECT_EQ(at(fornece::layout().initial, 1286, 8), "00000000");
}

// The payment slots of a sale at the bytes of the sales file's table, slot 06 between
// 03 and 04; the items' amounts and rate at theirs.
TEST(PointOfSaleLayouts, PaymentSlotsAndItemFieldsLieWhereTheStoreKeepsThem) {
  using namespace autocom;
  // Slot 91 sits apart at byte 102. The others follow each other 9 bytes apart from 228, with 06
  // placed between 03 and 04: 228, 237, 246, 255, 264, 273, 282.
  const std::pair<FieldDesc, std::size_t> slots[] = {{kAucPag01, 228}, {kAucPag02, 237}, {kAucPag03, 246},
                                                      {kAucPag06, 255}, {kAucPag04, 264}, {kAucPag05, 273},
                                                      {kAucPag90, 282}, {kAucPag91, 102}};
  for (auto [field, pos] : slots) {
    EXPECT_EQ(field.pos, pos);
    EXPECT_EQ(field.len, 9u);
  }
  // The last slot, 90, starts at 282 and ends at 282 + 9 - 1 = 290, the end of the whole payment
  // group.
  EXPECT_EQ(kAucPagamentos.whole().end(), 290u);
  const std::string& sale = layout().initial;
  // Money fields start as +0, eight zeros then '@'.
  EXPECT_EQ(kAucTotal.in(sale), "00000000@");
  EXPECT_EQ(kAucPag06.in(sale), "00000000@");
  EXPECT_EQ(kAucExportado.in(sale), " ");
  EXPECT_EQ(kAucData.in(sale), "00000000");
  const std::string& item = autoite::layout().initial;
  EXPECT_EQ(autoite::kAuiValor.in(item), "00000000@");
  EXPECT_EQ(autoite::kAuiAliquota.in(item), "000@");
  // The 11-byte item key starts as all zeros.
  EXPECT_EQ(autoite::kAuiChave.in(item), "00000000000");
}

TEST(CatalogueLayouts, StateEntriesAreFoundByState) {
  // This is a copy of the image, so put() leaves the layout's own string untouched.
  std::string r = tabencm::layout().initial;
  tabencm::kNcmEstados.field(1, tabencm::kNcmUf).put(r, "RJ");
  tabencm::kNcmEstados.field(2, tabencm::kNcmUf).put(r, "SP");
  tabencm::kNcmEstados.field(2, tabencm::kNcmPercred).put(r, "012500");
  // A second SP entry with another rate shows that the lookup takes the first match.
  tabencm::kNcmEstados.field(3, tabencm::kNcmUf).put(r, "SP");
  tabencm::kNcmEstados.field(3, tabencm::kNcmPercred).put(r, "099999");
  EXPECT_EQ(tabencm::find_state(r, "RJ"), 1u);
  EXPECT_EQ(tabencm::find_state(r, "SP"), 2u);
  // A blank state matches entry 4, the first entry still blank. The result is a 1-based entry
  // number, and 0 means not found.
  EXPECT_EQ(tabencm::find_state(r, "  "), 4u);
  EXPECT_EQ(tabencm::find_state(r, "MG"), 0u);
  EXPECT_EQ(tabencm::state_percred(r, "SP"), "012500");
  // An unknown state yields an empty string, not any entry's rate.
  EXPECT_EQ(tabencm::state_percred(r, "MG"), "");
  // The 30th entry's rate ends exactly where kNcmValor1 begins, so the 30 entries reach it with no
  // gap.
  EXPECT_EQ(tabencm::kNcmEstados.field(30, tabencm::kNcmPercred).end(), tabencm::kNcmValor1.offset());
}

// The image that the store system's documentation gives: blanks everywhere, zero
// digits in the runs `zeros` (offsets from 0, both ends included), +0 in `signed_runs`.
std::string documented_image(std::size_t length, std::vector<std::pair<std::size_t, std::size_t>> zeros,
                             std::vector<std::pair<std::size_t, std::size_t>> signed_runs = {}) {
  std::string image(length, ' ');
  // replace(first, n, n, '0') overwrites n bytes with zeros, where n is last - first + 1 since
  // both ends count. For example, {3, 11} zeroes offsets 3 to 11: nine bytes, which are bytes 4-12
  // in 1-based terms.
  for (auto [first, last] : zeros) image.replace(first, last - first + 1, last - first + 1, '0');
  for (auto [first, last] : signed_runs) {
    image.replace(first, last - first + 1, last - first + 1, '0');
    // The last byte of a signed run then becomes '@'. For example, {79, 89} yields ten zeros and a
    // '@' at bytes 80-90, which is HIS-QTD.
    image[last] = '@';
  }
  return image;
}

// Every range of the layout's image table holds, at its first and at its last byte,
// what the documented image holds there; and the two images are the same.
void expect_edges(const Layout& l, std::span<const ImageRange> ranges, const std::string& documented) {
  // ASSERT comes first because the indexing below relies on the two images having equal sizes.
  ASSERT_EQ(documented.size(), l.initial.size());
  for (const ImageRange& r : ranges) {
    SCOPED_TRACE(testing::Message() << l.name << " range at " << r.field.pos << " width " << r.field.len);
    // Checking each range's first and last byte, and the bytes just outside it, points a failure
    // at the range whose bounds are off. The whole-image comparison at the end would only report a
    // mismatch.
    EXPECT_EQ(l.initial[r.field.offset()], documented[r.field.offset()]);
    EXPECT_EQ(l.initial[r.field.end() - 1], documented[r.field.end() - 1]);
    // The neighbour checks are skipped at the record's start and end, where no byte lies outside
    // the range.
    if (r.field.offset() > 0) {
      EXPECT_EQ(l.initial[r.field.offset() - 1], documented[r.field.offset() - 1]);
    }
    if (r.field.end() < l.initial.size()) {
      EXPECT_EQ(l.initial[r.field.end()], documented[r.field.end()]);
    }
  }
  EXPECT_EQ(l.initial, documented);
}

TEST(InvoiceLayouts, HeaderImageIsTheDocumentedOne) {
  std::vector<std::pair<std::size_t, std::size_t>> zeros = {
      {3, 11},     {15, 16},    {18, 36},    {47, 55},    {109, 117},  {121, 122},  {1743, 1748}, {1759, 1793},
      {1860, 1892}, {1913, 1956}, {1958, 1975}, {1977, 2055}, {2058, 2079}, {2082, 2409}, {2412, 2739},
      {2742, 3069}, {3072, 3529}, {3531, 3559}, {3563, 3564}, {3568, 3608}, {3610, 3618}, {4546, 4565},
      {4598, 4650}, {4673, 4680}, {4691, 4721}, {4762, 4770}, {4781, 4853}, {4898, 4916}, {4924, 4942},
      {4971, 4982}, {4993, 5004}, {5015, 5026}, {5037, 5048}, {5093, 5106}, {5124, 5137}, {5192, 5203},
      {5250, 5260}, {5855, 5917}};
  // This adds 20 blocks of 22 bytes, at offsets 3622 through 4061. Each block keeps its first two
  // bytes blank and zeroes the other 20.
  for (std::size_t block = 3622; block <= 4040; block += 22) zeros.emplace_back(block + 2, block + 21);
  expect_edges(notafis::layout(), notafis::image_ranges(), documented_image(6118, zeros));
  // The CFOP entries start where the documentation puts them, 330 bytes apart.
  for (std::size_t g = 1; g <= 4; ++g) EXPECT_EQ(notafis::kNfsCfop.entry(g).offset(), 2076 + 330 * (g - 1));
  // Rate field (1, 1) sits 130 bytes into the first CFOP entry.
  EXPECT_EQ(notafis::rate_field(1, 1, notafis::kNfsAliq).at.offset(), 2076u + 130);
  // Rate field (4, 5) ends on the fourth entry's last byte, since that entry starts at offset 3066
  // and 3066 + 330 = 3396.
  EXPECT_EQ(notafis::rate_field(4, 5, notafis::kNfsAliqValor4).at.end(), 3396u);
}

TEST(InvoiceLayouts, ItemImageIsTheDocumentedOne) {
  expect_edges(notaite::layout(), notaite::image_ranges(),
               documented_image(1756, {{3, 11},     {15, 16},    {18, 32},    {69, 70},    {474, 492},
                                       {494, 497},  {499, 571},  {575, 762},  {764, 777},  {780, 824},
                                       {826, 869},  {885, 936},  {1037, 1054}, {1105, 1134}, {1185, 1214},
                                       {1265, 1294}, {1345, 1398}, {1402, 1414}, {1418, 1489}, {1491, 1502},
                                       {1526, 1533}}));
  EXPECT_EQ(notaite::kNfiChave.len, 27u);
  // kNfiNota occupies the same bytes as NOTAFIS's kNfsChave, so an item's key begins with its
  // invoice's key.
  EXPECT_EQ(notaite::kNfiNota, (FieldDesc{notafis::kNfsChave.pos, notafis::kNfsChave.len}));
}

TEST(HistoryLayout, ImageIsTheDocumentedOne) {
  // The zero runs are 0-based offsets. For example, {0, 20} is the 21-byte prime key, while offset
  // 21, byte 22 (HIS-TIPOCLI), stays blank.
  expect_edges(histmov::layout(), histmov::image_ranges(),
               documented_image(330,
                                {{0, 20},    {22, 27},   {31, 56},   {60, 68},   {72, 76},   {90, 158},
                                 {164, 181}, {195, 206}, {230, 232}},
                                {{79, 89}, {159, 163}}));
  EXPECT_EQ(histmov::kHisAlternate, (FieldDesc{22, 56}));
}

TEST(GoodsMovementLayouts, ImagesAreTheDocumentedOnes) {
  // Offsets from 0: digits of the header's document, dates, time and the number after them.
  expect_edges(movimen::layout(), movimen::image_ranges(),
               documented_image(466, {{3, 18}, {332, 343}, {354, 373}}));
  expect_edges(movitem::layout(), movitem::image_ranges(),
               documented_image(450, {{3, 19}, {56, 57}, {260, 305}, {307, 318}, {342, 357}}));
  // The item key is 14 bytes long, and the item's document field sits at the same bytes as the
  // header's.
  EXPECT_EQ(movitem::kMviChave, (FieldDesc{1, 14}));
  EXPECT_EQ(movitem::kMviDocumento, movimen::kMvmDocumento);
}

}  // namespace
}  // namespace qir::layouts
