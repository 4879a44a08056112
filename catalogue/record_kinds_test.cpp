// The record kinds of the catalogue reply: body maps against the layouts, and the
// records built from a body.
#include "catalogue/record_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "catalogue/test_support.h"
#include "common/testing.h"
#include "layouts/cliente.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using testing::place;  // a body of blanks with the given bytes placed (positions from 1)

// Linear search by tag; an unknown tag throws and fails the test.
const RecordKind& kind(std::string_view tag) {
  for (const RecordKind& k : record_kinds())
    if (k.tag == tag) return k;
  throw std::runtime_error("no kind");
}

std::string_view get(FieldDesc f, const std::string& r) { return f.in(std::string_view(r)); }

// True when no two of the ranges [pos, pos+len) overlap.
bool disjoint(std::vector<FieldDesc> ranges) {
  // Sorting by position lets each range be checked only against its neighbour.
  std::sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return a.pos < b.pos; });
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i - 1].end() >= ranges[i].pos) return false;
  return true;
}

// Checks that each map reads inside the body and writes inside the record. Each target must lie
// within one owned field, and no source, target or owned field may overlap. The stored byte total
// must match the expected count; for PRODUTO that is 336 body bytes minus 14 separators, or 322.
TEST(RecordKinds, BodyMapsFitTheBodyAndTheRecord) {
  // Bytes stored per body, as the record layouts count them.
  const std::map<std::string_view, std::size_t> stored = {
      {"TABEMAR", 28}, {"TABEGRU", 28}, {"TABECLA", 28}, {"TABECCU", 28}, {"TABERAM", 28}, {"TABEZON", 28},
      {"PRODUTO", 322}, {"CLIENTE", 579}, {"FORNECE", 447}, {"TABECFO", 53}, {"TABENCM", 68}};
  ASSERT_EQ(record_kinds().size(), stored.size());
  for (const RecordKind& k : record_kinds()) {
    SCOPED_TRACE(std::string(k.tag));
    const std::size_t length = layout_of(k.file).attributes.record_length;
    std::vector<FieldDesc> from, to;
    std::size_t bytes = 0;
    for (const BodyCopy& c : k.body) {
      from.push_back({c.from, c.to.len});
      to.push_back(c.to);
      bytes += c.to.len;
      EXPECT_LE(c.from - 1 + c.to.len, k.body_length);
      EXPECT_LE(c.to.end(), length);
      // Every stored byte lies in a field that the catalogue owns.
      EXPECT_TRUE(std::any_of(k.owned.begin(), k.owned.end(),
                              [&](FieldDesc o) { return o.pos <= c.to.pos && c.to.end() <= o.end(); }))
          << "body byte " << c.from;
    }
    EXPECT_EQ(bytes, stored.at(k.tag));
    EXPECT_TRUE(disjoint(from));
    EXPECT_TRUE(disjoint(to));
    EXPECT_TRUE(disjoint(std::vector<FieldDesc>(k.owned.begin(), k.owned.end())));
    for (FieldDesc o : k.owned) EXPECT_LE(o.end(), length);
  }
  // A state entry: 31 body bytes, five decimal points dropped, 26 bytes into the entry.
  std::size_t bytes = 0;
  std::vector<FieldDesc> to;
  for (const BodyCopy& c : state_entry_map()) {
    bytes += c.to.len;
    to.push_back(c.to);
    // State entry bytes start at 13, after the 10-byte key and the 2-byte state. That leaves 31
    // bytes; dropping 5 points leaves 26.
    EXPECT_GE(c.from, 13u);
    EXPECT_LE(c.from - 1 + c.to.len, kStateBodyLength);
    EXPECT_LE(c.to.end(), tabencm::kNcmEstados.width);
  }
  EXPECT_EQ(bytes, 26u);
  EXPECT_TRUE(disjoint(to));
}

TEST(RecordKinds, NumbersWithDecimalsDropTheSeparatorAndKeepZeros) {
  // The PRO-ALIQUOTA "18.00" becomes "18" + "00" with the point skipped. The blank origin byte
  // checks derive's digit rule.
  const std::string body = place(336, {{1, "000123"},
                                       {236, "0000012,50"},     // PRO-PRECO 12.50
                                       {276, "00000039125"},    // PRO-VALOR11 3.125, a digit as separator
                                       {206, "18.00"},          // PRO-ALIQUOTA
                                       {203, " "}});
  std::string r = build_record(kind("PRODUTO"), body);
  EXPECT_EQ(get(produto::kProPreco, r), "00000125000");
  EXPECT_EQ(get(produto::kProValor11, r), "00000031250");
  EXPECT_EQ(get(produto::kProAliquota, r), "1800");
  // Owned fields with no body bytes keep the initial image.
  EXPECT_EQ(get(produto::kProValor3, r), "00000010000");
  // This field is not made plain, so its non-digit last byte survives.
  EXPECT_EQ(get(produto::kProEstoque, r), "0000000000@");
  kind("PRODUTO").derive(r, {});
  EXPECT_EQ(get(produto::kProOrigem, r), "0");
}

// PRO-CODIGO keeps its blank while both copies end in '0'. With copy_product_code off, both copies
// are zeros whatever the code.
TEST(RecordKinds, ProductCodeCopiesFollowTheEdition) {
  const std::string body = place(336, {{1, "12345 "}, {43, "CAFE"}});
  std::string a = build_record(kind("PRODUTO"), body);
  std::string b = a;
  kind("PRODUTO").derive(a, ImportOptions{true});
  kind("PRODUTO").derive(b, ImportOptions{false});
  EXPECT_EQ(get(produto::kProCodigo, a), "12345 ");
  EXPECT_EQ(get(produto::kProCodcopia1, a), "123450");
  EXPECT_EQ(get(produto::kProCodcopia2, a), "123450");
  EXPECT_EQ(get(produto::kProCodcopia1, b), "000000");
  EXPECT_EQ(get(produto::kProCodcopia2, b), "000000");
}

// F takes the CPF, J the CNPJ, and D the other document. O is stored as D with the same key. A
// lowercase or blank type gives a blank key. FORNECE records are read with cliente field
// positions, so this relies on the two layouts sharing them.
TEST(RecordKinds, DocumentKeyFollowsThePersonType) {
  struct Case {
    std::string_view type;
    std::string_view stored_type;
    std::string_view key;  // bytes 7-29
  };
  const Case cases[] = {
      {"F", "F", "12345678901            "},
      {"J", "J", "11222333000181         "},
      {"D", "D", "RG-998877-X        Z   "},
      {"O", "D", "RG-998877-X        Z   "},
      {"f", "f", "                       "},
      {" ", " ", "                       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    for (std::string_view tag : {"CLIENTE", "FORNECE"}) {
      const RecordKind& k = kind(tag);
      std::string body = place(k.body_length, {{1, "000042"}, {7, c.type}, {8, "11222333000181"},
                                               {26, "12345678901"}, {40, "RG-998877-X        Z"}});
      body.resize(k.body_length, ' ');
      std::string r = build_record(k, body);
      k.derive(r, {});
      EXPECT_EQ(get(cliente::kCliTipopessoa, r), c.stored_type);
      EXPECT_EQ(get(cliente::kCliChaveDocumento, r), c.key);
      EXPECT_EQ(get(cliente::kCliCodcopia1, r), "000042");
      EXPECT_EQ(get(cliente::kCliCodcopia2, r), "000042");
    }
  }
}

TEST(RecordKinds, CustomerAddressBlockBCopiesBlockA) {
  const RecordKind& k = kind("CLIENTE");
  // The CEP "01310-10 " at body 252 becomes "01310" + "10 " with the hyphen skipped.
  std::string r = build_record(k, place(615, {{1, "00077 "}, {7, "F"}, {26, "1234567890 "},
                                              {150, "RUA DAS FLORES"}, {185, "123 "},
                                              {252, "01310-10 "}, {478, "SEGUNDA ENTRADA"}}));
  k.derive(r, {});
  using namespace cliente;
  EXPECT_EQ(get(kCliCodcopia3, r), "000770");
  EXPECT_EQ(get(kCliCep, r), "0131010 ");
  EXPECT_EQ(get(kCliCep3, r), "01310100");
  EXPECT_EQ(get(kCliNumero3, r), "123 0");
  EXPECT_EQ(get(kCliCpf3, r), "12345678900");
  EXPECT_EQ(get(kCliEndereco3, r), get(kCliEndereco, r));
  EXPECT_EQ(get(kCliTexto13, r), get(kCliTexto1, r));
  // Body 478 fills list entry 2; entry 1's field from body 458 stays blank.
  EXPECT_EQ(get(kCliLista.field(2, kLisTexto3), r), padded("SEGUNDA ENTRADA", 20));
  EXPECT_EQ(get(kCliLista.field(1, kLisTexto3), r), std::string(20, ' '));
}

}  // namespace
}  // namespace qir::catalogue
