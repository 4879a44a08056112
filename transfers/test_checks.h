// What the transfers job must leave once a run that failed or was killed has been taken
// up by the next one, as the fault tests and the kill -9 trials check it. Header-only;
// the programs do not use it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/zoned.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/produto.h"
#include "transfers/item_booking.h"
#include "transfers/transfers_window.h"

namespace qir::transfers::testing {

// The store's records as "NAME.VNL/<prime key>" -> record (e2e::store_records). The
// faults of a store whose every product started with the stock `stock` (4 decimals) and
// into which `lines` transfer lines were booked: an item count other than `lines` (a
// transfer booked twice or not at all), a header whose totals are not its items' sums
// (its issue fields aside), a product whose stock is not lowered by exactly its items,
// a history record count other than the items'.
inline std::vector<std::string> booking_faults(const std::map<std::string, std::string>& records, std::size_t lines,
                                               const Decimal& stock = Decimal::of(100)) {
  namespace nfs = layouts::notafis;
  namespace nfi = layouts::notaite;
  std::vector<std::string> faults;
  std::map<std::string, std::string> headers;           // header key -> its record
  std::map<std::string, std::vector<std::string>> items;  // header key -> its items, in item order
  std::map<std::string, Decimal> moved;                  // product -> quantity of its items
  std::size_t item_count = 0, history = 0;
  for (const auto& [key, record] : records) {
    if (key.starts_with("NOTAFIS.VNL/")) headers[std::string(nfs::kNfsChave.in(record))] = record;
    if (key.starts_with("HISTMOV.VNL/")) ++history;
    if (!key.starts_with("NOTAITE.VNL/")) continue;
    ++item_count;
    items[std::string(nfi::kNfiNota.in(record))].push_back(record);
    const std::string product(nfi::kNfiProduto.in(record));
    moved[product] = moved[product] + nfi::kNfiQtd.get(record);
  }
  if (item_count != lines) faults.push_back(fmt::format("{} items for {} transfer lines", item_count, lines));
  if (history != item_count) faults.push_back(fmt::format("{} history records for {} items", history, item_count));
  for (const auto& [key, header] : headers) {
    std::string made = transfer_header(nfs::kNfsNumero.in(header), nfs::kNfsSerie.in(header),
                                       nfs::kNfsCliente.in(header), nfs::kNfsData2.in(header), nfs::kNfsHora.in(header));
    std::string why;
    for (const std::string& item : items[key])
      if (!add_item_to_header(made, item, &why)) faults.push_back("header " + key + ": " + why);
    for (FieldDesc f : {nfs::kNfsChaveAcesso, nfs::kNfsProtocolo}) f.copy(made, f.in(header));
    if (made != header) faults.push_back("header " + key + ": its totals are not its items' sums");
  }
  for (const auto& [key, list] : items)
    if (!headers.count(key)) faults.push_back("items without their header " + key);
  for (const auto& [product, qty] : moved) {
    const auto p = records.find("PRODUTO.VNL/" + product);
    if (p == records.end()) {
      faults.push_back("items of a missing product " + product);
    } else if (read_zoned(layouts::produto::kProEstoque.in(p->second), 4, true) != stock - qty) {
      faults.push_back("product " + product + ": its stock and its items differ");
    }
  }
  return faults;
}

}  // namespace qir::transfers::testing
