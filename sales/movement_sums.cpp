/*
 * Implements the two halves of the per-movement rule that movement_sums.h spells out: summed()
 * filters one HISTMOV record for an edition, and add_movement() folds an accepted record into the
 * three sums of an ARQSOR record.
 */
#include "sales/movement_sums.h"

#include <algorithm>

#include "common/zoned.h"
#include "layouts/histmov.h"
#include "sales/arqsor.h"

namespace qir::sales {
namespace {

using namespace layouts::histmov;

constexpr ZonedField kQuantity{kHisQtd, 4, true};
constexpr ZonedField kFactor{kHisFator, 4, false};
constexpr ZonedField kPrice{kHisPreco, 4, false};
constexpr ZonedField kValuePerUnit{kHisValor4, 4, false};

// sum := |sum + term|, cut to the sum's decimals and digits.
void add_to(std::string& sor, const ZonedField& sum, const Decimal& term) {
  // The magnitude is taken before the cut. For example, VALOR2 at 0.50 plus a term of -3 x 0.5 =
  // -1.50 gives |-1.00|, stored as 1.00.
  sum.put(sor, truncate(abs(sum.get(sor) + term), sum.decimals));
}

}  // namespace

bool summed(std::string_view his, const SalesEdition& edition) {
  const std::string_view type = kHisTipo.in(his);
  if (std::find(edition.accepted_types.begin(), edition.accepted_types.end(), type) == edition.accepted_types.end())
    return false;
  // The sent mark is only looked at when the edition keeps one, so edition A sums a movement
  // marked "S" as well.
  if (edition.sent_mark && kHisEnviado.in(his) == "S") return false;
  if (kHisFlag2.in(his) == "N") return false;
  // HIS-FLAG1 decides only for type 201; any other accepted type passes whatever its HIS-FLAG1
  // holds.
  return !(type == "201" && kHisFlag1.in(his) == "S");
}

void add_movement(std::string& sor, std::string_view his) {
  const Decimal q = kQuantity.get(his);
  add_to(sor, arqsor::kValor1, q * kFactor.get(his));
  add_to(sor, arqsor::kValor2, q * kPrice.get(his));
  add_to(sor, arqsor::kValor3, q * kValuePerUnit.get(his));
}

}  // namespace qir::sales
