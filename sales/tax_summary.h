// The ICMS tax summary of one sale: its items added up by ICMS treatment.
//
// Twenty entries in a fixed order: entries 1, 2 and 3 ("FF", "II", "NN") sum the items
// of tax situation "F", "I" and "O" and bear no tax; entries 4 to 20 hold the rates that
// the other items show, in the order in which they first appear, each with the sum of
// its items (the base) and the ICMS that they bear. Bases and taxes are whole numbers
// in units of the item amount's last digit and keep no sign (each holds the magnitude
// of its result), 11 digits each.
//
// An item at a rate: B := |B + v|; q := v * r / 100 (r in hundredths of a percent, the
// quotient cut toward zero); T := |(T * 100 + q) / 100| (cut toward zero). So 99 units
// at 18.00 % add 17 units of tax, cut and not rounded. There is room for 17 rates: an
// item with an 18th ends the summary, and it and every later item stay out of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/field.h"

namespace qir::sales {

struct TaxEntry {
  Field<6> code;          // rate code: "FF", "II", "NN" or the rate as "18,00 "
  std::int64_t base = 0;  // sum of the items' amounts
  std::int64_t tax = 0;   // ICMS of the rate entries
};

// The rate code of an item's AUI-ALIQUOTA (2 integer and 2 decimal digits): the tens
// digit (a blank for 0), the units digit, a comma, the two decimals, a blank.
std::string rate_code(std::string_view aliquota);

class TaxSummary {
 public:
  static constexpr int kEntries = 20;
  static constexpr int kFixedEntries = 3;

  TaxSummary() { reset(); }

  // Starts the summary of a new sale.
  void reset();
  // Adds the AUTOITE record `item` (not cancelled, of the sale). False when the item
  // brings an 18th rate: the summary is then complete and takes no further item.
  bool add(std::string_view item);

  const std::array<TaxEntry, kEntries>& entries() const { return entries_; }
  // W-QTDALIQ: the entries in use (3 to 20).
  int in_use() const { return in_use_; }

 private:
  std::array<TaxEntry, kEntries> entries_;
  int in_use_ = kFixedEntries;
};

}  // namespace qir::sales
