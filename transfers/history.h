// The stock-history record HISTMOV that records each stock change of the transfers and
// goods-entries jobs, and its write with the sequence retry.
//
// A record starts from the layout's initial image and takes the values of its writer:
// the transfers job one record of type "201" per invoice item, built from the item and
// its header (`transfer_history`); the goods entries one of type "103" per booked entry.
// Copied codes and numbers keep their digits and end in a plain digit; the quantity is
// stored positive whatever the direction of the movement.
//
// The write: sequence 000 first; a write that finds the prime key taken ("22": the same
// product, date and minute moved before) is made again with the next sequence, up to
// 999. Any status beginning with "0" is done. Beyond the job of old, which took every
// failure for a taken key, only "22" moves on to the next sequence: another failure, or
// sequence 999 taken as well, leaves the movement without its record, and the writer
// reports it with the product and the invoice or document.
#pragma once

#include <string>
#include <string_view>

#include "platform/records/indexed_file.h"

namespace qir::transfers {

// YYYYMMDD of the date `ddmmyyyy` (W-DATREF, NFS-DATA2).
std::string yyyymmdd(std::string_view ddmmyyyy);

// The stock-history record of the invoice item `item` (NOTAITE) of the header `header`
// (NOTAFIS).
std::string transfer_history(std::string_view item, std::string_view header);

// The stock-history record of the goods-movement item `item` (MOVITEM) booked on the
// reference date `datref` (DDMMYYYY) at the time `hhmm` by the user `user`.
std::string entry_history(std::string_view item, std::string_view datref, std::string_view hhmm,
                          std::string_view user);

// How a write with the sequence retry ended.
struct HistoryWrite {
  bool written = false;
  records::Status status;  // of the last write
  int sequence = 0;        // of the last write
};

// Writes `record` (HISTMOV, open for update) with sequence 000, then 001 and on after
// each "22", up to 999. `record` keeps the sequence of the last write.
HistoryWrite write_history(records::IndexedFile& histmov, std::string& record);

// The console line for a record that `outcome` left unwritten: its product, and its
// invoice and item (type "201") or its document and item.
std::string history_failure(std::string_view record, const HistoryWrite& outcome);

}  // namespace qir::transfers
