/*
 * Clears the goods-entry table and stores each entries-reply line into the next table entry,
 * wording a status line for it.
 */
#include "transfers/entry_table.h"

#include <algorithm>

#include "common/text.h"

namespace qir::transfers {
void GoodsEntryTable::clear() {
  clear_unreadable();
  // Every byte becomes '0', so every id reads zero and count() is 0.
  std::fill(bytes_.begin(), bytes_.end(), '0');
}

std::string EntryLineReader::store(std::string_view record) {
  // With all 50 entries used, the line only raises ignored_ and gets an empty status line; the
  // table is left as it is.
  if (ind_e_ == kTableEntries) {
    ++ignored_;
    return {};
  }
  // The index is raised before storing, so entries are numbered from 1: the first line goes to
  // entry 1.
  ++ind_e_;
  move_digits(table_.at(ind_e_, kEntId), kRespEntId.in(record));
  move_digits(table_.at(ind_e_, kEntDocumento), kRespEntDocumento.in(record));
  move_digits(table_.at(ind_e_, kEntItem), kRespEntItem.in(record));
  move_digits(table_.at(ind_e_, kEntProduto), kRespEntProduto.in(record));
  move_digits(table_.at(ind_e_, kEntQtd), kRespEntQtd.in(record));
  table_.set_unreadable(ind_e_, unreadable_field(record, {{"id", kRespEntId}, {"documento", kRespEntDocumento},
                                                          {"item", kRespEntItem}, {"produto", kRespEntProduto},
                                                          {"quantidade", kRespEntQtd}}));
  // The status line shows the fields as received, not the stored digits, joined by '/'.
  std::string line = "Entrada: ";
  for (FieldDesc f : {kRespEntId, kRespEntDocumento, kRespEntItem, kRespEntProduto}) {
    line += f.in(record);
    line += '/';
  }
  line += kRespEntQtd.in(record);
  return line;
}

}  // namespace qir::transfers
