/*
 * Builds, for one transfer line, the NOTAITE item image from a NOTAFIS header and a PRODUTO
 * record. compute_tax derives the item's total, ICMS base, unused base, ICMS value and tax kind
 * from quantity, price, rate and the state "SP" reduction that sp_reduction reads from an NCM
 * record. add_item_to_header then adds the item into its CFOP group's rate entry, that CFOP
 * entry's totals and the header's own totals, and move_stock shifts the product's signed stock.
 * Every function edits record images in place through field descriptors. add_item_to_header and
 * move_stock check every new value before writing any, so a refusal leaves the image as it was and
 * puts the reason in `why`.
 */
#include "transfers/item_booking.h"

#include <fmt/format.h>

#include <array>

#include "common/text.h"
#include "common/zoned.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"

namespace qir::transfers {

using namespace layouts::notafis;
using namespace layouts::notaite;
namespace pro = layouts::produto;

namespace {

// The product fields that the booking reads as numbers.
constexpr ZonedField kProPreco{pro::kProPreco, 4};
constexpr ZonedField kProPreco2{pro::kProPreco2, 4};
constexpr ZonedField kProAliquota{pro::kProAliquota, 2};
// The only field read with a sign, since the stock can fall below zero.
constexpr ZonedField kProEstoque{pro::kProEstoque, 4, true};
constexpr int kPercredDecimals = 3;  // NCM-PERCRED: 3 + 3 decimals

const Decimal kHundred = Decimal::of(100);

// Copies the digits `from` into the field `to` of `record`, the last one made plain.
void move_digits(std::string& record, FieldDesc to, std::string_view from) {
  to.copy(record, from);
  make_last_plain(to.in(record));
}

}  // namespace

// An empty view means no "SP" entry, which gives zero with three decimals; otherwise the digits
// are read unsigned with three decimals, so "033330" becomes 33.330.
Decimal sp_reduction(std::string_view ncm) {
  const std::string_view percred = layouts::tabencm::state_percred(ncm, "SP");
  if (percred.empty()) return Decimal{0, kPercredDecimals};
  return read_zoned(percred, kPercredDecimals, false);
}

ItemTax compute_tax(const Decimal& qty, const Decimal& price, const Decimal& rate, const Decimal& percred,
                    bool round_icms) {
  ItemTax t;
  t.percred = percred;
  // Cut, not rounded: 3 x 12.3456 = 37.0368 gives 37.03.
  t.total = truncate(qty * price, 2);
  t.base = t.total;
  t.difbase = Decimal{0, 2};
  if (!percred.zero()) {
    // A reduction above 100 reduces the whole base, no more (the base would grow again
    // with the excess); the item keeps the NCM entry's own figure.
    const Decimal applied = percred > kHundred ? kHundred : percred;
    // Example: base 12.34 with a reduction of 33.330 gives r = 4.112922, cut to 4.11292. The base
    // becomes 8.22708, cut to 8.22, and difbase is 12.34 - 8.22 = 4.12. A reduction of 100 or more
    // leaves a base of 0.
    const Decimal r = *divide(t.base * applied, kHundred, 5);
    t.base = abs(truncate(t.base - r, 2));
    t.difbase = t.total - t.base;
  }
  // A zero rate drops both the base and the reduction, so such an item never carries a percred and
  // falls into the 'O' branch below.
  if (rate.zero()) {
    t.base = Decimal{0, 2};
    t.percred = Decimal{0, kPercredDecimals};
  }
  const Decimal v = *divide(t.base * rate, kHundred, 4);
  // Example: 10.05 x 12 / 100 = 1.2060. Rounding adds 0.0050 to give 1.2110, which cuts to 1.21;
  // without rounding the value cuts to 1.20.
  t.icms = round_icms ? truncate(v + Decimal{50, 4}, 2) : truncate(v, 2);
  // A zero base makes the whole total the unused base, overriding the difference computed from the
  // reduction.
  if (t.base.zero()) {
    t.trib = 'O';
    t.difbase = t.total;
  } else {
    t.trib = 'T';
  }
  return t;
}

std::optional<std::string> make_item(std::string_view header, int item_number, std::string_view product,
                                     const Decimal& percred, const Decimal& qty, const BookingParameters& p,
                                     std::string* why) {
  std::string item = layouts::notaite::layout().initial;
  kNfiNota.copy(item, kNfsChave.in(header));
  kNfiItem.put(item, fmt::format("{:03}", item_number));
  move_digits(item, kNfiProduto, pro::kProCodigo.in(product));
  kNfiCodalt1.put(item, pro::kProCodalt1.in(product));
  kNfiCodalt2.put(item, pro::kProCodalt2.in(product));
  move_digits(item, kNfiInd1, pro::kProInd1.in(product));
  move_digits(item, kNfiInd2, pro::kProInd2.in(product));
  kNfiUnidade.put(item, pro::kProUnidade.in(product));
  kNfiDescr1.put(item, pro::kProDescr1.in(product));
  kNfiDescr2.put(item, pro::kProDescr2.in(product));
  kNfiDescr3.put(item, pro::kProDescr3.in(product));
  kNfiFlag1.put(item, "P");
  kNfiFator.put(item, Decimal::of(1));
  kNfiQtd.put(item, qty);
  const Decimal preco = kProPreco.get(product);
  // The item is priced from PRO-PRECO2 only when PRO-PRECO is zero; the two price copies below
  // still take PRO-PRECO, zero included.
  const Decimal price = preco.zero() ? kProPreco2.get(product) : preco;
  kNfiPreco.put(item, price);
  for (FieldDesc f : {kNfiFlag2, kNfiFlag3, kNfiFlag4}) f.put(item, "S");
  kNfiPreco2.put(item, preco);
  kNfiPreco3.put(item, preco);
  move_digits(item, kNfiValor1.at, pro::kProValor1.in(product));

  std::string cst = std::string(pro::kProOrigem.in(product)) + std::string(pro::kProCst.in(product));
  // Origin plus CST gives three digits; only the last two are compared, and "70" is rewritten in
  // place as "20".
  if (cst.substr(1) == "70") cst.replace(1, 2, "20");
  move_digits(item, kNfiCst, cst);
  // CST "60" picks group 1 whatever the company; otherwise company "012" picks group 3 and any
  // other picks group 2.
  const char group = cst.substr(1) == "60" ? '1' : p.company_code == "012" ? '3' : '2';
  kNfiGrupocfop.put(item, std::string(1, group));

  const Decimal rate = kProAliquota.get(product);
  // Quantity and price are read back from the item, so the tax uses the values as the fields store
  // them.
  const ItemTax tax = compute_tax(kNfiQtd.get(item), kNfiPreco.get(item), rate, percred, p.round_icms);
  if (!kNfiTotal.fits(tax.total)) {
    *why = cp1252(fmt::format("valor do item {} não cabe no campo", tax.total.str()));
    return std::nullopt;
  }
  kNfiTotal.put(item, tax.total);
  kNfiAliquota.put(item, rate);
  kNfiBase.put(item, tax.base);
  kNfiIcms.put(item, tax.icms);
  kNfiDifbase.put(item, tax.difbase);
  kNfiPercred.put(item, tax.percred);
  kNfiTrib.put(item, std::string(1, tax.trib));
  move_digits(item, kNfiNcm, pro::kProNcm.in(product));
  kNfiNcmEx.put(item, pro::kProNcmEx.in(product));
  kNfiValor3.put(item, "53");
  kNfiTotal2.put(item, tax.total);
  kNfiFlag5.put(item, "N");
  return item;
}

bool add_item_to_header(std::string& header, std::string_view item, std::string* why) {
  // Group digits 1 to 3 are the only valid ones; anything else is refused before the header is
  // read.
  const std::size_t g = static_cast<std::size_t>(plain_digit(kNfiGrupocfop.in(item)[0]) - '0');
  if (g < 1 || g > 3) {
    *why = cp1252(fmt::format("grupo CFOP {} do item fora da nota", kNfiGrupocfop.in(item)));
    return false;
  }
  const Decimal rate = kNfiAliquota.get(item);
  std::size_t r = 1;
  // Takes the first rate entry that already holds this rate or is still zero. Entries fill in
  // order, so once all are taken by other rates the loop runs past the count and the item is
  // refused.
  for (; r <= kNfsAliquotas.count; ++r) {
    const Decimal a = rate_field(g, r, kNfsAliq).get(header);
    if (a == rate || a.zero()) break;
  }
  if (r > kNfsAliquotas.count) {
    *why = cp1252(fmt::format("CFOP {} da nota sem lugar para a alíquota {}", kNfsCfop.field(g, kNfsCfopCodigo).in(std::string_view(header)), rate.str()));
    return false;
  }
  struct Sum {
    ZonedField to;
    Decimal add;
  };
  const Decimal total = kNfiTotal.get(item), total2 = kNfiTotal2.get(item), base = kNfiBase.get(item);
  const Decimal icms = kNfiIcms.get(item), valor1 = kNfiValor1.get(item);
  const std::array sums = {
      Sum{rate_field(g, r, kNfsAliqBase), base},         Sum{rate_field(g, r, kNfsAliqIcms), icms},
      Sum{rate_field(g, r, kNfsAliqValor4), kNfiValor2.get(item)},
      Sum{cfop_field(g, kNfsCfopTotal1), total},          Sum{cfop_field(g, kNfsCfopTotal2), total2},
      Sum{kNfsTotbase, base},                             Sum{kNfsTotIcms, icms},
      Sum{kNfsTotdifbase, kNfiDifbase.get(item)},         Sum{kNfsTotvalor1, valor1},
      Sum{kNfsTotvalor2, valor1},                         Sum{kNfsTotitens1, total2},
      Sum{kNfsTotitens2, total},                          Sum{kNfsTotitens3, total},
  };
  // Every sum is checked before any write, so a refusal leaves the header exactly as it was.
  for (const Sum& s : sums) {
    if (!s.to.fits(s.to.get(header) + s.add)) {
      *why = cp1252(fmt::format("soma {} da nota não cabe no campo", (s.to.get(header) + s.add).str()));
      return false;
    }
  }
  // The rate is written even into an entry that already holds it, which claims a free entry for
  // it.
  rate_field(g, r, kNfsAliq).put(header, rate);
  for (const Sum& s : sums) s.to.put(header, s.to.get(header) + s.add);
  return true;
}

Decimal stock_of(std::string_view product) { return kProEstoque.get(product); }

bool move_stock(std::string& product, const Decimal& delta, std::string* why) {
  // The new stock is old stock plus `delta`; the mark is blanked only when the stock is written.
  const Decimal stock = kProEstoque.get(product) + delta;
  if (!kProEstoque.fits(stock)) {
    *why = cp1252(fmt::format("estoque {} não cabe no campo", stock.str()));
    return false;
  }
  pro::kProMarca.put(product, " ");
  kProEstoque.put(product, stock);
  return true;
}

}  // namespace qir::transfers
