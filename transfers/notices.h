// SEND-NOTICES: the failure notices of the run's invoices that came back from the
// electronic issue without an access key, and the run's last status line.
//
// For each such invoice, in invoice-table order: one e-mail (AUXMAIL) to the recipients'
// address, then one SMS (AUXSMS) to the first phone and one to the second. The
// recipients are NOTICE-RECIPIENTS-TEST while W-AMBIENTE holds exactly "TESTE" and five
// blanks, NOTICE-RECIPIENTS-PROD otherwise; the sender is NOTICE-SENDER.
//
//   e-mail  L-DADOS-EMAIL: DE-FLAG "S", DE-DESTINO-1 the address, DE-REMETENTE the
//           sender, DE-ASSUNTO "ERRO NA VALIDACAO DA NF " + number + " - " + PAR-NOMEEMP
//           (its 20 characters as stored), the rest of bytes 2-591 blank
//   SMS     L-DADOS-EMAIL: DE-FLAG "S", DE-DESTINO-1 the phone, DE-REMETENTE PAR-NOMEEMP,
//           the rest of bytes 2-591 blank; L-LINK: LK-EMPRESA "000" + PAR-CODIEMP,
//           LK-TEXTO-LOG "ERRO NA VALIDACAO DA NF " + number (over LK-CHAVE-NFE)
//
// The windows return nothing: what cannot be delivered the libraries say themselves. The
// step ends with the status line "Fim do processo ...".
//
// A stop: once the program stops, no invoice's notices begin, and an invoice whose
// e-mail the stop kept back (its command not started, or ended: Runtime::kept_back)
// gets no SMS either. Neither is told to `sent`: the next run sends their notices,
// whole and once. An invoice whose e-mail went before the stop ended it gets its SMS,
// which start no command.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/common_area.h"
#include "transfers/job_frame.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// SEND-NOTICES for the invoices of `invoices`, with the job's copy of the parameter
// record `par_area` (company name and code). `sent`, when given, is told the entry of
// each invoice once its three notices have gone out.
void send_notices(JobFrame& frame, const InvoiceTable& invoices, std::string_view par_area,
                  const std::function<void(std::size_t)>& sent = {});
// The same without the last status line: the notices that an earlier run owes.
void send_owed_notices(JobFrame& frame, const InvoiceTable& invoices, std::string_view par_area,
                       const std::function<void(std::size_t)>& sent);

// The e-mail request for invoice `number` (9 digits) into `common`.
void put_mail_request(CommonArea& common, std::string_view number, std::string_view company_name,
                      std::string_view sender, std::string_view address);
// The SMS request for invoice `number` to `phone` into `common`.
void put_sms_request(CommonArea& common, std::string_view number, std::string_view company_name,
                     std::string_view company_code, std::string_view phone);

}  // namespace qir::transfers
