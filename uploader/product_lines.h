// EXPORT-PRODUCTS: the product and stock lines.
//
// The products in code order from "000000": for each, one PRODUTO line (32 fields, 344
// characters from the tag to the "&") and three ESTOQUE lines, one per store code of
// the store-code table ("167", "265", "296"). In the run for the products sold at the
// point of sale, a product whose sold flag is "N" gives no line at all.
//
// Before the PRODUTO line is built, PRO-FLAG2 becomes "S" when PRO-FLAG1 is "S", and
// the separator edit runs over the whole record; neither is written back.
//
//   ESTOQUE  |code|store code|quantity|PRO-PRECO2|PRO-VALOR9|PRO-VALOR10|&    68
//
// Only the 265 line carries a quantity (`stock_quantity`); the others carry zeros.
#pragma once

#include <string>
#include <string_view>

#include "uploader/export_context.h"

namespace qir::uploader {

// Logs " -> PRODUTO" and writes the lines of the products (only those whose sold flag
// is not "N" when `sold_only`). False when the outbox could not be written.
bool export_products(ExportContext& ctx, bool sold_only);

// The 11-digit quantity of the 265 line of `product`: PRO-ESTOQUE + PRO-ESTOQUE2, cut
// to 7 integer digits and 4 decimals, unsigned. Zero when PRO-ESTOQUE is below zero,
// and zero when the sum is: a store short of stock has none to offer.
std::string stock_quantity(std::string_view product);

}  // namespace qir::uploader
