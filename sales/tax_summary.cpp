#include "sales/tax_summary.h"

#include <algorithm>

#include "common/zoned.h"
#include "layouts/autoite.h"

namespace qir::sales {
namespace {

using namespace layouts::autoite;

constexpr std::int64_t kEleven = 100'000'000'000;  // an 11-digit store keeps the last 11 digits

// The sign is dropped first and only the low 11 digits are kept, so -100'000'000'005 becomes 5.
std::int64_t magnitude_kept(std::int64_t n) { return (n < 0 ? -n : n) % kEleven; }

std::int64_t whole(std::string_view record, FieldDesc f) {
  // Reads the field's digits with no decimal places, so an amount of 10.00 comes back as 1000 and
  // a rate of 18.00 as 1800.
  return static_cast<std::int64_t>(read_zoned(f.in(record), 0, true).unscaled);
}

// The entry of a fixed tax situation, or -1.
int fixed_entry(char sittrib) {
  switch (sittrib) {
    case 'F': return 0;
    case 'I': return 1;
    case 'O': return 2;
    default: return -1;
  }
}

}  // namespace

std::string rate_code(std::string_view aliquota) {
  std::string code(6, ' ');
  auto digit = [&](std::size_t i) { return plain_digit(aliquota[i]); };
  // A zero tens digit stays blank, so 07.50 gives " 7,50 ".
  if (digit(0) != '0') code[0] = digit(0);
  code[1] = digit(1);
  code[2] = ',';
  code[3] = digit(2);
  code[4] = digit(3);
  return code;
}

void TaxSummary::reset() {
  for (TaxEntry& e : entries_) e = TaxEntry{};
  entries_[0].code = "FF";
  entries_[1].code = "II";
  entries_[2].code = "NN";
  // Rate codes are blanked along with the sums, so a later search over entries 3 to in_use_ cannot
  // match a rate from the previous sale.
  in_use_ = kFixedEntries;
}

bool TaxSummary::add(std::string_view item) {
  const std::int64_t v = whole(item, kAuiValor);
  // A fixed situation ignores the item's rate and adds no tax.
  if (const int fixed = fixed_entry(kAuiSittrib.in(item)[0]); fixed >= 0) {
    entries_[fixed].base = magnitude_kept(entries_[fixed].base + v);
    return true;
  }
  const std::string code = rate_code(kAuiAliquota.in(item));
  auto first_rate = entries_.begin() + kFixedEntries;
  auto used_end = entries_.begin() + in_use_;
  // Only the rate entries in use are searched; the fixed codes FF, II and NN can never match a
  // rate code because a rate code always has a comma.
  auto entry = std::find_if(first_rate, used_end, [&](const TaxEntry& e) { return e.code == code; });
  if (entry == used_end) {
    // The table is full, so nothing is changed and the caller learns that this sale's summary is
    // complete.
    if (in_use_ == kEntries) return false;
    // `entry` equals used_end, which is the first free slot, so raising in_use_ before naming it
    // claims that slot.
    ++in_use_;
    entry->code = code;
  }
  const std::int64_t r = whole(item, kAuiAliquota);
  entry->base = magnitude_kept(entry->base + v);
  // With v = 99 and r = 1800, q = 99 * 1800 / 100 = 1782, which is the tax in hundredths of a
  // unit.
  const std::int64_t q = v * r / 100;
  // The whole tax is scaled up and divided back by 100 at every item. For two items of 99 at 18.00
  // this gives T = 1782 / 100 = 17, then (1700 + 1782) / 100 = 34, so the fractions of the earlier
  // items are lost.
  entry->tax = magnitude_kept((entry->tax * 100 + q) / 100);
  return true;
}

}  // namespace qir::sales
