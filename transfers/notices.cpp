/*
 * Walks the invoice table and, for each invoice whose access key is blank, fills the shared common
 * area with an e-mail request and calls the mail window, then refills it with an SMS request for
 * each of the two phones. Each request overwrites the previous one's fields in that area, so a
 * window must be called before the next request is put. An interruption or a kept-back e-mail ends
 * the walk; invoices already finished are reported through `sent`.
 */
#include "transfers/notices.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "common/outside_windows.h"
#include "common/settings.h"
#include "common/zoned.h"
#include "layouts/paramet.h"

namespace qir::transfers {
namespace {

using CA = CommonArea;
// The trailing blank lets the 9-digit number follow directly, e.g. "ERRO NA VALIDACAO DA NF
// 000000102".
constexpr std::string_view kErrorText = "ERRO NA VALIDACAO DA NF ";
constexpr FieldDesc kRequestAfterFlag{2, 590};  // bytes 2-591 of L-DADOS-EMAIL

// The recipients that W-AMBIENTE chooses (checked at start: a bad setting cannot reach here).
NoticeRecipients chosen_recipients(const Program& program) {
  // Compared case-sensitively, so "teste" or " TESTE" gets the production recipients.
  const std::string& setting = program.common.w_ambiente == "TESTE" ? program.settings.notice_recipients_test
                                                                     : program.settings.notice_recipients_prod;
  return notice_recipients(setting).value_or(NoticeRecipients{});
}

void new_request(CommonArea& common) {
  // Blanking everything after the flag keeps an earlier request's destinations or texts from
  // reaching this one; bytes past 591 are left as they were.
  put_padded(common.de(CA::kDeFlag), "S");
  put_padded(common.de(kRequestAfterFlag), "");
}

}  // namespace

void put_mail_request(CommonArea& common, std::string_view number, std::string_view company_name,
                      std::string_view sender, std::string_view address) {
  new_request(common);
  put_padded(common.de(CA::kDeRemetente), sender);
  put_padded(common.de(CA::kDeDestino1), address);
  put_padded(common.de(CA::kDeAssunto), fmt::format("{}{} - {}", kErrorText, number, company_name));
}

void put_sms_request(CommonArea& common, std::string_view number, std::string_view company_name,
                     std::string_view company_code, std::string_view phone) {
  new_request(common);
  put_padded(common.lk(CA::kLkTextoLog), fmt::format("{}{}", kErrorText, number));
  put_padded(common.de(CA::kDeRemetente), company_name);
  // The company code moved as a number: three zeros before it, its last digit plain.
  const auto empresa = common.lk(CA::kLkEmpresa);
  // PAR-CODIEMP "012" becomes "000012".
  put_padded(empresa, fmt::format("000{}", company_code));
  make_last_plain(empresa);
  put_padded(common.de(CA::kDeDestino1), phone);
}

void send_owed_notices(JobFrame& frame, const InvoiceTable& invoices, std::string_view par_area,
                       const std::function<void(std::size_t)>& sent) {
  Program& program = frame.program();
  const std::string_view name = layouts::paramet::kParNomeemp.in(par_area);
  const std::string_view code = layouts::paramet::kParCodiemp.in(par_area);
  const std::size_t count = invoices.count();
  for (std::size_t k = 1; k <= count; ++k) {
    // A key field of all blanks means no key came back; any other content skips the invoice.
    if (invoices.at(k, kTnfChave) != std::string(kTnfChave.len, ' ')) continue;  // authorised
    // Once the program stops, no invoice's notices begin: the journal still owes them.
    if (program.runtime.interrupted()) return;
    const NoticeRecipients to = chosen_recipients(program);
    const std::string_view number = invoices.at(k, kTnfNumero);
    put_mail_request(program.common, number, name, program.settings.notice_sender, to.address);
    // A change in this counter across the call is how a kept-back e-mail is told apart from one
    // that went.
    const std::uint64_t kept_back = program.runtime.kept_back();
    outside_window::call(program.runtime, outside_window::kAuxMail);
    // An e-mail that the stop kept back: the invoice's notices go whole with the next run.
    if (program.runtime.kept_back() != kept_back) return;
    // These go even when a stop arrived during the e-mail, as long as the e-mail was not kept
    // back.
    for (const std::string& phone : {to.phone1, to.phone2}) {
      put_sms_request(program.common, number, name, code, phone);
      outside_window::call(program.runtime, outside_window::kAuxSms);
    }
    if (sent) sent(k);
  }
}

void send_notices(JobFrame& frame, const InvoiceTable& invoices, std::string_view par_area,
                  const std::function<void(std::size_t)>& sent) {
  send_owed_notices(frame, invoices, par_area, sent);
  // Added even when the notices stopped early.
  frame.add_line("Fim do processo ...");
}

}  // namespace qir::transfers
