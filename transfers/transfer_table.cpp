/*
 * Resets the two fixed-width tables of a transfers run and stores reply lines into the transfer
 * table. store copies four fields of each record with move_digits and records any field that is
 * unreadable; it counts lines past the 50th instead of storing them. Table counts stop at the
 * first entry whose zero_digits test holds, so clear leaves ids and invoice numbers zero.
 */
#include "transfers/transfer_table.h"

#include <algorithm>

#include "common/text.h"

namespace qir::transfers {

void move_digits(std::span<char> to, std::string_view from) {
  // Copies to.size() characters, so from must be at least that long.
  std::copy_n(from.begin(), to.size(), to.begin());
  make_last_plain(to);
}

bool zero_digits(std::string_view field) {
  // Only the low four bits are looked at: '0' (0x30) and a blank (0x20) both pass, so a blank
  // reads as zero.
  return std::all_of(field.begin(), field.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x0F) == 0; });
}

void TransferTable::clear() {
  clear_unreadable();
  for (std::size_t k = 1; k <= kTableEntries; ++k) {
    auto e = entry(k);
    std::fill(e.begin(), e.end(), '0');
    put_padded(at(k, kTrfSerie), "");
  }
}

void InvoiceTable::clear() {
  for (std::size_t k = 1; k <= kTableEntries; ++k) {
    auto e = entry(k);
    std::fill(e.begin(), e.end(), ' ');
    put_padded(at(k, kTnfNumero), "000000000");
    put_padded(at(k, kTnfCliente), "000000");
  }
}

std::string TransferLineReader::store(std::string_view record) {
  if (ind_t_ == kTableEntries) {
    ++ignored_;
    return {};
  }
  ++ind_t_;
  move_digits(table_.at(ind_t_, kTrfId), kRespId.in(record));
  move_digits(table_.at(ind_t_, kTrfProduto), kRespProduto.in(record));
  move_digits(table_.at(ind_t_, kTrfQtd.at), kRespQtd.in(record));
  move_digits(table_.at(ind_t_, kTrfCliente), kRespCliente.in(record));
  table_.set_unreadable(ind_t_, unreadable_field(record, {{"id", kRespId}, {"produto", kRespProduto},
                                                          {"quantidade", kRespQtd}, {"cliente", kRespCliente}}));
  std::string line = cp1252("Transferência: ");
  line += kRespId.in(record);
  line += '/';
  line += kRespProduto.in(record);
  line += '/';
  line += kRespQtd.in(record);
  line += '/';
  line += kRespCliente.in(record);
  return line;
}

}  // namespace qir::transfers
