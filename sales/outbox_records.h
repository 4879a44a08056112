// The outbox records of the sales export, each built in a record area from the store's
// records (fields at full width, "|" before each, "|&" at the end).
//
//   VENDAS  (60)  product, date, company code and the three sums of an ARQSOR record,
//                 every field as stored
//   AUTOCOM (80)  company, sale, the first two characters of AUC-CHAVE1, the date as
//                 YYYY-MM-DD, the time as HH:MM, the amount, AUTOCOM bytes 908-915,
//                 894-902, 49-54 and 48
//   AUTOPAG (39)  company, sale, slot code, slot detail (slot 03 only), amount
//   AUTOIMP (53)  company, sale, rate code, base and tax as 11 plain digits
//   AUTOITE (69)  company, sale, item, product, AUTOITE bytes 180-190, 202-212, 222-232
//
// Numbers go out as the store holds them (zoned digits, the sign in the last zone);
// texts copied from the store's records, the company code among them, go through the
// separator edit, so that a stray "&" or "|" cannot cut or shift a line.
#pragma once

#include <array>
#include <string_view>

#include "common/outbox.h"
#include "sales/tax_summary.h"

namespace qir::sales {

using Record = OutboxWriter::Record;

// A payment slot of a sale: its code and its amount field.
struct PaymentSlot {
  std::string_view code;
  FieldDesc amount;
  bool detail = false;  // slot 03 carries AUC-PAG03-COMPL; the others three blanks
};

// The eight payment slots in the order in which their records are written:
// 01, 02, 03, 04, 05, 06, 90, 91.
const std::array<PaymentSlot, 8>& payment_slots();

void vendas_record(Record& area, std::string_view sor);
void autocom_record(Record& area, std::string_view codiemp, std::string_view sale);
void autopag_record(Record& area, std::string_view codiemp, std::string_view sale, const PaymentSlot& slot);
void autoimp_record(Record& area, std::string_view codiemp, std::string_view sale, const TaxEntry& entry);
void autoite_record(Record& area, std::string_view codiemp, std::string_view item);

}  // namespace qir::sales
