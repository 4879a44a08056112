// The transfer table and the invoice table of one transfers run, and the record action
// that fills the transfer table from the transfers reply.
//
// A transfer line of the reply (41 characters after its lead byte): end-test field 8,
// transfer id 10 digits, product code 6, quantity 7 integer digits, a separator (read
// and dropped), 3 decimals, destination customer 6. The job's reply buffer RESP-REG holds
// it without the separator (40 characters).
//
// The transfer table: 50 entries of 47 characters (layout below), in reply order; the
// used entries are those before the first whose id is zero. The invoicing fills the
// invoice number, series and item of each line it books; a line left out keeps zeros
// and blanks there, and the return file reports it so.
//
// The invoice table: 50 entries of 62 characters, one per invoice of the run in the
// order they were made; the first entry whose number is zero ends it.
//
// Beyond the job of old: lines past the 50th are not stored (they would land outside the
// table); they are counted, and a status line and a console line say how many (the site
// sends them again, since no return line reports them). A line whose id, product,
// quantity or customer holds a byte that no zoned number holds is stored and listed, but
// marked unreadable: it is not booked (a junk reply would book junk numbers).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <string_view>

#include "common/field.h"
#include "common/zoned.h"
#include "transfers/reply_reader.h"

namespace qir::transfers {

inline constexpr std::size_t kTableEntries = 50;

// The transfer line as the reader hands it over (RESP-REG): the end-test field and the
// body without the separator.
inline constexpr ReplyRecordKind kTransferLine{41, 32};
inline constexpr FieldDesc kRespId{9, 10};
inline constexpr FieldDesc kRespProduto{19, 6};
inline constexpr FieldDesc kRespQtd{25, 10};
inline constexpr FieldDesc kRespCliente{35, 6};

// The fields of one transfer-table entry (47 characters).
inline constexpr std::size_t kTransferEntryWidth = 47;
inline constexpr FieldDesc kTrfId{1, 10};         // transfer id, digits
inline constexpr FieldDesc kTrfProduto{11, 6};    // product code, digits
inline constexpr ZonedField kTrfQtd{{17, 10}, 3}; // quantity, 7 + 3 decimals
inline constexpr FieldDesc kTrfCliente{27, 6};    // destination customer, digits
inline constexpr FieldDesc kTrfNumnf{33, 9};      // invoice number of its item, digits
inline constexpr FieldDesc kTrfSerie{42, 3};      // invoice series of its item
inline constexpr FieldDesc kTrfItem{45, 3};       // item number in that invoice, digits
inline constexpr FieldDesc kTrfBooking = adjacent(kTrfNumnf, kTrfSerie, kTrfItem);

// The fields of one invoice-table entry (62 characters).
inline constexpr std::size_t kInvoiceEntryWidth = 62;
inline constexpr FieldDesc kTnfNumero{1, 9};      // invoice number, digits
inline constexpr FieldDesc kTnfCliente{10, 6};    // destination customer, digits
inline constexpr FieldDesc kTnfSerie{16, 3};      // series
inline constexpr FieldDesc kTnfChave{19, 44};     // access key, blank until the issue gives one
inline constexpr FieldDesc kTnfInvoice = adjacent(kTnfNumero, kTnfCliente, kTnfSerie);  // the invoice itself

// Copies `from` into `to` character for character and makes its last character a
// plain digit (a number moved into a digit field).
void move_digits(std::span<char> to, std::string_view from);

// True when the digits of `field` (read as zoned digits, a blank as 0) are all zero.
bool zero_digits(std::string_view field);

// A table of `kTableEntries` fixed entries of `Width` characters.
template <std::size_t Width>
class EntryTable {
 public:
  // Entry `k` (1 to 50).
  std::span<char> entry(std::size_t k) { return std::span<char>(bytes_).subspan((k - 1) * Width, Width); }
  std::string_view entry(std::size_t k) const { return std::string_view(bytes_).substr((k - 1) * Width, Width); }
  // Field `f` of entry `k`.
  std::span<char> at(std::size_t k, FieldDesc f) { return f.in(entry(k)); }
  std::string_view at(std::size_t k, FieldDesc f) const { return f.in(entry(k)); }
  // The number of entries before the first whose field `f` reads as zero.
  std::size_t count_before_zero(FieldDesc f) const {
    std::size_t n = 0;
    while (n < kTableEntries && !zero_digits(at(n + 1, f))) ++n;
    return n;
  }
  // Why entry `k` cannot be booked as the site sent it (reply_reader.h:
  // unreadable_field), for a console line; empty when it can.
  const std::string& unreadable(std::size_t k) const { return unreadable_[k - 1]; }
  void set_unreadable(std::size_t k, std::string why) { unreadable_[k - 1] = std::move(why); }

 protected:
  void clear_unreadable() { unreadable_.fill({}); }

  std::string bytes_ = std::string(kTableEntries * Width, ' ');
  std::array<std::string, kTableEntries> unreadable_;
};

class TransferTable : public EntryTable<kTransferEntryWidth> {
 public:
  TransferTable() { clear(); }
  // Every entry to its start value: digits zero, series blank.
  void clear();
  // The number of used entries: those before the first whose transfer id is zero.
  std::size_t count() const { return count_before_zero(kTrfId); }
};

class InvoiceTable : public EntryTable<kInvoiceEntryWidth> {
 public:
  InvoiceTable() { clear(); }
  // Every entry to its start value: number and customer zero, series and key blank.
  void clear();
  // The number of invoices: the entries before the first whose number is zero.
  std::size_t count() const { return count_before_zero(kTnfNumero); }
};

// The record action of the transfers reply: stores each line in the next entry of the
// table (IND-T) and shows it; lines past the 50th are counted, not stored.
class TransferLineReader {
 public:
  explicit TransferLineReader(TransferTable& table) : table_(table) {}

  // Stores `record` (RESP-REG) into the next entry and returns its status line
  // ("Transferência: id/product/quantity/customer" as received, Windows-1252); returns
  // an empty text for a line past the 50th.
  std::string store(std::string_view record);

  std::size_t read() const { return ind_t_; }       // IND-T: lines stored
  std::size_t ignored() const { return ignored_; }  // lines past the 50th

 private:
  TransferTable& table_;
  std::size_t ind_t_ = 0;
  std::size_t ignored_ = 0;
};

}  // namespace qir::transfers
