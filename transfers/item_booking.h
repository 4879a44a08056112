// What BOOK-ITEM computes for one transfer line before it writes anything: the invoice
// item with its value and its ICMS base and value, the header with the item in its
// totals, and the product with its stock lowered (move_stock, which the goods entries
// use to raise it).
//
// The item (NOTAITE) starts from its initial image and takes the header's key, the item
// number, the product's codes, texts and prices, the quantity (three decimals and a
// fourth 0), and:
//
//   total       quantity x unit price (PRO-PRECO, or PRO-PRECO2 when it is zero), cut
//               to 2 decimals
//   base        the total, less R = base x reduction / 100 (cut to 5 decimals) when the
//               NCM entry of state "SP" gives a reduction; zero when the rate is zero
//   difbase     the total less the reduced base; the whole total when the base is zero
//   ICMS        base x rate / 100 cut to 4 decimals, then rounded half up to 2 when
//               PAR-ARREDONDA is "S", else cut to 2
//   tax kind    "T" with a base, "O" without
//   CST         PRO-ORIGEM and PRO-CST, "70" stored as "20"; CFOP group 1 for "60",
//               else 3 for the company code "012", else 2
//
// The header adds the item into the rate entry of its CFOP entry that holds the same
// rate (or the first free one), into the CFOP entry's totals and into its own totals.
//
// Beyond the job of old: a reduction above 100 counts as 100 in the computation (the
// base would otherwise grow again with the excess), while NFI-PERCRED keeps the NCM
// entry's own figure; a line whose total, a sum of the header or the new stock
// would not fit its field, or whose CFOP entry has no rate entry left for its rate, is
// not booked (the old job lost the high digits, or wrote past the rate entries into the
// next CFOP entry). The reason comes back in words for a console line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.h"

namespace qir::transfers {

// The parameter fields that the booking uses.
struct BookingParameters {
  std::string_view company_code;  // PAR-CODIEMP: "012" books on CFOP 5151
  bool round_icms = false;        // PAR-ARREDONDA "S"
};

// The tax figures of one item.
struct ItemTax {
  Decimal total, base, difbase, icms, percred;
  char trib = 'O';
};

// Steps 8 and 12-16 for `qty` at `price`, `rate` percent ICMS and a base reduction of
// `percred` percent. `total` is not cut to the field's width here.
ItemTax compute_tax(const Decimal& qty, const Decimal& price, const Decimal& rate, const Decimal& percred,
                    bool round_icms);

// The item record of item number `item_number` of the invoice `header` for `qty` of the
// product record `product`, with the base reduction `percred` (of the NCM entry "SP");
// nothing, with the reason in `why`, when its total would not fit.
std::optional<std::string> make_item(std::string_view header, int item_number, std::string_view product,
                                     const Decimal& percred, const Decimal& qty, const BookingParameters& p,
                                     std::string* why);

// Adds `item` into the totals of `header`; false, with the reason in `why` and the
// header as it was, when a sum would not fit or the item's CFOP entry has no rate
// entry for its rate.
bool add_item_to_header(std::string& header, std::string_view item, std::string* why);

// Moves the stock of `product` by `delta` (lowered by a negative one, raised by a
// positive one) and blanks its mark; false, with the reason in `why` and the product as
// it was, when the new stock would not fit.
bool move_stock(std::string& product, const Decimal& delta, std::string* why);
// The stock (PRO-ESTOQUE) of the product record `product`.
Decimal stock_of(std::string_view product);

// The base reduction of state "SP" in the NCM record `ncm` (NCM-PERCRED of its first
// entry "SP"): zero when there is none.
Decimal sp_reduction(std::string_view ncm);

}  // namespace qir::transfers
