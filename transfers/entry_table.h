// The entry table of one goods-entries run, and the record action that fills it from
// the entries reply.
//
// An entry line of the reply (47 characters after its lead byte): end-test field 8,
// entry id 10 digits, document number 9, item number 3, product code 6, quantity 7
// integer digits, a separator (read and dropped), 3 decimals. The reader hands it over
// without the separator (46 characters).
//
// The entry table TAB-ENTRADA: 50 entries of 38 characters (layout below), in reply
// order, all digits zero at the start of a run; the used entries are those before the
// first whose id is zero (an entry with id zero, and every one after it, is listed but
// neither booked nor acknowledged).
//
// Beyond the job of old: lines past the 50th are not stored (they would land outside the
// table); they are counted, and the job names how many (the site sends them again, since
// no acknowledgement line reports them). A line whose id, document, item, product or
// quantity holds a byte that no zoned number holds is stored and listed, but marked
// unreadable: it is neither booked nor acknowledged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/field.h"
#include "common/zoned.h"
#include "transfers/reply_reader.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// The entry line as the reader hands it over: the end-test field and the body without
// the separator.
inline constexpr ReplyRecordKind kEntryLine{47, 44};
inline constexpr FieldDesc kRespEntId{9, 10};
inline constexpr FieldDesc kRespEntDocumento{19, 9};
inline constexpr FieldDesc kRespEntItem{28, 3};
inline constexpr FieldDesc kRespEntProduto{31, 6};
inline constexpr FieldDesc kRespEntQtd{37, 10};

// The fields of one entry-table entry (38 characters).
inline constexpr std::size_t kGoodsEntryWidth = 38;
inline constexpr FieldDesc kEntId{1, 10};          // entry id, digits
inline constexpr FieldDesc kEntProduto{11, 6};     // product code, digits
inline constexpr FieldDesc kEntQtd{17, 10};        // quantity, 7 + 3 decimals
inline constexpr FieldDesc kEntDocumento{27, 9};   // document number, digits
inline constexpr FieldDesc kEntItem{36, 3};        // item number, digits

class GoodsEntryTable : public EntryTable<kGoodsEntryWidth> {
 public:
  GoodsEntryTable() { clear(); }
  // Every entry to zeros.
  void clear();
  // The number of used entries: those before the first whose id is zero.
  std::size_t count() const { return count_before_zero(kEntId); }
};

// The record action of the entries reply: stores each line in the next entry of the
// table (IND-E) and words its status line; lines past the 50th are counted, not stored.
class EntryLineReader {
 public:
  explicit EntryLineReader(GoodsEntryTable& table) : table_(table) {}

  // Stores `record` into the next entry and returns its status line ("Entrada: id/
  // document/item/product/quantity" as received); an empty text for a line past the 50th.
  std::string store(std::string_view record);

  std::size_t read() const { return ind_e_; }       // IND-E: lines stored
  std::size_t ignored() const { return ignored_; }  // lines past the 50th

 private:
  GoodsEntryTable& table_;
  std::size_t ind_e_ = 0;
  std::size_t ignored_ = 0;
};

}  // namespace qir::transfers
