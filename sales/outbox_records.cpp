/*
 * Builds the outbox lines of the sales export in a caller-supplied record area: VENDAS from one
 * ARQSOR sums record, and AUTOCOM, AUTOPAG, AUTOIMP and AUTOITE from a sale or sale item. Each
 * builder chains text and field calls on an OutboxRecord and closes it with end(). The order of
 * the calls is the order of the fields in the line, so moving a call changes the line the site
 * receives.
 */
#include "sales/outbox_records.h"

#include <string>

#include <fmt/format.h>

#include "common/outbox_record.h"
#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "sales/arqsor.h"

namespace qir::sales {
namespace {

using namespace layouts::autocom;
using namespace layouts::autoite;

constexpr FieldDesc kChave1Head{kAucChave1.pos, 2};  // the first two characters of AUC-CHAVE1

}  // namespace

// The table is built once, on first call, and shared by every caller. Only slot "03" carries the
// detail flag, which makes autopag_record send AUC-PAG03-COMPL in place of the blank detail.
const std::array<PaymentSlot, 8>& payment_slots() {
  static const std::array<PaymentSlot, 8> kSlots = {{{"01", kAucPag01},
                                                     {"02", kAucPag02},
                                                     {"03", kAucPag03, true},
                                                     {"04", kAucPag04},
                                                     {"05", kAucPag05},
                                                     {"06", kAucPag06},
                                                     {"90", kAucPag90},
                                                     {"91", kAucPag91}}};
  return kSlots;
}

// The field order yields lines such as
// "VENDAS|000123|20240229|265|00000025000|000000833|000001000|&": product, day, company code, then
// the three sums as stored.
void vendas_record(Record& area, std::string_view sor) {
  using namespace arqsor;
  OutboxRecord(area, "VENDAS")
      .field(kSorProduto.in(sor))
      .field(kSorData.in(sor))
      .field(kSorCodiemp.in(sor))
      .field(kSorValor1.in(sor))
      .field(kSorValor2.in(sor))
      .field(kSorValor3.in(sor))
      .end();
}

void autocom_record(Record& area, std::string_view codiemp, std::string_view sale) {
  const std::string_view date = kAucData.in(sale), time = kAucHora.in(sale);
  // The stored YYYYMMDD date and HHMM time are reshaped for the line; for example, 20240229 and
  // 0810 become 2024-02-29 and 08:10.
  const std::string iso_date = fmt::format("{}-{}-{}", date.substr(0, 4), date.substr(4, 2), date.substr(6, 2));
  const std::string hh_mm = fmt::format("{}:{}", time.substr(0, 2), time.substr(2, 2));
  OutboxRecord(area, "AUTOCOM")
      .text(codiemp)
      .field(kAucVenda.in(sale))
      .text(kChave1Head.in(sale))
      .field(iso_date)
      .field(hh_mm)
      .field(kAucTotal.in(sale))
      .text(kAucTexto4.in(sale))
      .text(kAucTexto3.in(sale))
      .text(kAucTexto2.in(sale))
      .text(kAucTexto1.in(sale))
      .end();
}

void autopag_record(Record& area, std::string_view codiemp, std::string_view sale, const PaymentSlot& slot) {
  OutboxRecord r(area, "AUTOPAG");
  r.text(codiemp).field(kAucVenda.in(sale)).field(slot.code);
  // A slot without the detail flag still fills that position with three spaces, so every AUTOPAG
  // line has the same number of fields.
  if (slot.detail)
    r.text(kAucPag03Compl.in(sale));
  else
    r.field("   ");
  r.field(slot.amount.in(sale)).end();
}

void autoimp_record(Record& area, std::string_view codiemp, std::string_view sale, const TaxEntry& entry) {
  // The base and tax amounts are padded with leading zeros to 11 digits; for example, 1234 becomes
  // 00000001234.
  OutboxRecord(area, "AUTOIMP")
      .text(codiemp)
      .field(kAucVenda.in(sale))
      .field(entry.code.view())
      .field(fmt::format("{:011}", entry.base))
      .field(fmt::format("{:011}", entry.tax))
      .end();
}

void autoite_record(Record& area, std::string_view codiemp, std::string_view item) {
  OutboxRecord(area, "AUTOITE")
      .text(codiemp)
      .field(kAuiVenda.in(item))
      .field(kAuiItem.in(item))
      .field(kAuiProduto.in(item))
      .text(kAuiTexto1.in(item))
      .text(kAuiTexto2.in(item))
      .text(kAuiTexto3.in(item))
      .end();
}

}  // namespace qir::sales
