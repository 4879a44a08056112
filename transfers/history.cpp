/*
 * Builds HISTMOV stock-history records from the layout's initial image and writes them with a
 * sequence retry. transfer_history takes its values from a NOTAITE item and its NOTAFIS header.
 * entry_history takes them from a MOVITEM item plus a given date, time and user. Both store the
 * quantity positive with four decimals and set the same three flags. write_history raises the
 * sequence only on a duplicate key, and history_failure words an unwritten record for the console.
 */
#include "transfers/history.h"

#include <fmt/format.h>

#include "common/text.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"

namespace qir::transfers {

using namespace layouts::histmov;
using namespace layouts::notafis;
using namespace layouts::notaite;
using namespace layouts::movitem;

namespace {

// Highest value of the three-digit sequence; write_history stops once a write at this sequence has
// failed.
constexpr int kLastSequence = 999;

// Copies the digits `from` into the field `to` of `record`, the last one made plain.
void move_digits(std::string& record, FieldDesc to, std::string_view from) {
  to.copy(record, from);
  // For example "00012C" is stored as "000123".
  make_last_plain(to.in(record));
}

}  // namespace

// Needs at least eight characters; for example "15032024" becomes "20240315".
std::string yyyymmdd(std::string_view ddmmyyyy) {
  return std::string(ddmmyyyy.substr(4, 4)) + std::string(ddmmyyyy.substr(2, 2)) + std::string(ddmmyyyy.substr(0, 2));
}

std::string transfer_history(std::string_view item, std::string_view header) {
  std::string r = layouts::histmov::layout().initial;
  move_digits(r, kHisProduto, kNfiProduto.in(item));
  move_digits(r, kHisData, yyyymmdd(kNfsData2.in(header)));
  move_digits(r, kHisHora, kNfsHora.in(header));
  kHisTipocli.put(r, kNfiTipocli.in(item));
  move_digits(r, kHisCliente, kNfsCliente.in(header));
  // The second date, time and product are copied back from the record itself, so they always equal
  // the first ones set above.
  move_digits(r, kHisData2, kHisData.in(std::string_view(r)));
  move_digits(r, kHisHora2, kHisHora.in(std::string_view(r)));
  move_digits(r, kHisProduto2, kHisProduto.in(std::string_view(r)));
  kHisTipo.put(r, kNfiTipo.in(item));
  move_digits(r, kHisNumnf, kNfiNumero.in(item));
  kHisSerie.put(r, kNfiSerie.in(item));
  move_digits(r, kHisNfcompl, kNfiCompl.in(item));
  move_digits(r, kHisItem, kNfiItem.in(item));
  kHisUnidade.put(r, kNfiUnidade.in(item));
  // Four decimals, signed zoned, taken as an absolute value: 3.000 becomes "0000003000@".
  ZonedField{kHisQtd, 4, true}.put(r, abs(kNfiQtd.get(item)));
  // The item's price digits are cut to the length of HIS-PRECO.
  move_digits(r, kHisPreco, kNfiPreco.at.in(item).substr(0, kHisPreco.len));
  move_digits(r, kHisFator, kNfiFator.at.in(item));
  move_digits(r, kHisValor1, kNfsValor1.in(header));
  // Value 2 repeats the price just stored.
  move_digits(r, kHisValor2, kHisPreco.in(std::string_view(r)));
  move_digits(r, kHisValor3, kNfiPreco3.at.in(item));
  move_digits(r, kHisValor4, kNfiPreco2.at.in(item));
  move_digits(r, kHisAliquota, kNfiAliquota.at.in(item));
  move_digits(r, kHisValor5, kNfiValor4.in(item));
  kHisUsuario.put(r, kNfsUsuario.in(header));
  kHisFlag1.put(r, " ");
  kHisFlag2.put(r, "S");
  kHisEnviado.put(r, " ");
  return r;
}

std::string entry_history(std::string_view item, std::string_view datref, std::string_view hhmm,
                          std::string_view user) {
  std::string r = layouts::histmov::layout().initial;
  move_digits(r, kHisProduto, kMviProduto.in(item));
  move_digits(r, kHisData, yyyymmdd(datref));
  move_digits(r, kHisHora, hhmm);
  // An entry record has customer type "D" and text "999", and no customer. Its date comes from the
  // reference date, not from a header.
  kHisTipocli.put(r, "D");
  kHisTexto1.put(r, "999");
  move_digits(r, kHisData2, kHisData.in(std::string_view(r)));
  move_digits(r, kHisProduto2, kHisProduto.in(std::string_view(r)));
  move_digits(r, kHisDocumento, kMviDocumento.in(item));
  kHisTipo.put(r, kMviTipo.in(item));
  move_digits(r, kHisItem, kMviItem.in(item));
  kHisUnidade.put(r, kMviUnidade.in(item));
  ZonedField{kHisQtd, 4, true}.put(r, abs(kMviQtd.get(item)));
  move_digits(r, kHisPreco, kMviPreco.at.in(item));
  move_digits(r, kHisFator, kMviFator.at.in(item));
  kHisUsuario.put(r, user);
  kHisFlag1.put(r, " ");
  kHisFlag2.put(r, "S");
  kHisEnviado.put(r, " ");
  return r;
}

HistoryWrite write_history(records::IndexedFile& histmov, std::string& record) {
  HistoryWrite w;
  for (w.sequence = 0;; ++w.sequence) {
    // The sequence goes into the record before each write, so the record keeps the one last tried.
    kHisSeq.put(record, fmt::format("{:03}", w.sequence));
    w.status = histmov.write(record);
    // Any status whose first character is '0' counts as written.
    if (w.status.str()[0] == '0') {
      w.written = true;
      return w;
    }
    // Only a duplicate key moves on. Any other status, or a duplicate at 999, returns with written
    // false and the status of that last write.
    if (w.status != records::kDuplicateKey || w.sequence == kLastSequence) return w;
  }
}

std::string history_failure(std::string_view record, const HistoryWrite& outcome) {
  const std::string what =
      kHisTipo.in(record) == "201"
          ? fmt::format("NF {}/{} item {}", kHisNumnf.in(record), kHisSerie.in(record), kHisItem.in(record))
          : fmt::format("documento {} item {}", kHisDocumento.in(record), kHisItem.in(record));
  // A duplicate key can only end the loop at sequence 999, so it means every sequence is taken.
  // Any other status is shown with the sequence that failed.
  const std::string why = outcome.status == records::kDuplicateKey
                              ? std::string("sequências 000 a 999 ocupadas")
                              : fmt::format("status {} na sequência {:03}", outcome.status.str(), outcome.sequence);
  return fmt::format(fmt::runtime(cp1252("Histórico do produto {} ({}) não gravado: {}")), kHisProduto.in(record),
                     what, cp1252(why));
}

}  // namespace qir::transfers
