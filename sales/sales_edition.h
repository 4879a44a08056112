// The edition settings of the sales export: what differs between edition A (Valmera)
// and edition B (Tornavi).
#pragma once

#include <array>
#include <string_view>

#include "common/program.h"

namespace qir::sales {

struct SalesEdition {
  int look_back_days;                             // start date = base date minus this
  std::array<std::string_view, 5> accepted_types; // movement types that the history pass sums
  bool sent_mark;   // edition B: movements marked "S" are skipped, each summed one is marked
  bool sales_pass;  // edition A: the point-of-sale pass, and W-CHAMADA chooses the passes
};

// The settings of `edition` (the monitors' editions; any other gives edition A's).
const SalesEdition& sales_edition(Edition edition);

}  // namespace qir::sales
