// The history pass's rule for one stock movement: whether it is summed, and how it
// adds to the sums of its product and day.
//
// A movement is summed when, in this order: its type is one of the edition's accepted
// types; in edition B it does not carry the sent mark "S"; HIS-FLAG2 is not "N"; and it
// is not a type "201" with HIS-FLAG1 "S".
//
// The sums, with q the signed quantity and f, p and v the factor, unit price and value
// per unit (all with 4 decimals): each new sum is the magnitude of the old sum plus the
// product, the extra decimals dropped, cut to the sum's last digits:
//   SOR-VALOR1 (7+4) += q * f,  SOR-VALOR2 (7+2) += q * p,  SOR-VALOR3 (7+2) += q * v.
// The magnitude is taken at every step, so -2 and then +5 give 7; nothing is rounded.
#pragma once

#include <string>
#include <string_view>

#include "sales/sales_edition.h"

namespace qir::sales {

// True when the history pass sums the HISTMOV record `his` in `edition`.
bool summed(std::string_view his, const SalesEdition& edition);

// Adds the HISTMOV record `his` to the three sums of the ARQSOR record `sor`.
void add_movement(std::string& sor, std::string_view his);

}  // namespace qir::sales
