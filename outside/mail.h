// Our stand-ins for the e-mail library AUXMAIL (module file AUXMAIL.Dll) and the SMS
// library AUXSMS (module file AUXSMS.Dll). Each sends the one message that the request
// in L-DADOS-EMAIL describes (the SMS also takes LK-EMPRESA and LK-TEXTO-LOG of L-LINK)
// and returns nothing.
//
// The e-mail: From the trimmed DE-REMETENTE, To every non-blank DE-DESTINO-1 to -4,
// Subject the trimmed DE-ASSUNTO, the body DE-TEXTO-1 and DE-TEXTO-2, Windows-1252. A
// header value loses CR, LF and every other control byte first (the subject carries the
// store's name, which is store data). The setting `mail` chooses how it leaves:
//   "spool"     (the default) one .eml file per message in the folder `mail-spool`
//               (written under a temporary name, then renamed);
//   "sendmail"  the program of the setting `sendmail`, started without a shell as
//               `sendmail -i -f <sender> -- <recipient>...`, the message on its standard
//               input, stopped after `command-timeout` seconds. Once the program stops,
//               none starts, and one under way gets the grace of a post under way; a
//               message so kept back is told to the runtime (Runtime::keep_back), so
//               that the job still owes it.
// The SMS: one record per message in the folder `sms-spool`: the phone number
// (DE-DESTINO-1, 50), LK-EMPRESA (6), the sender (DE-REMETENTE, 50) and the text
// (LK-TEXTO-LOG, 210), 316 characters.
//
// A message that cannot be delivered (no recipient, a spool folder that cannot be
// written, sendmail failing or stopped) gives a console line naming the message (its
// subject or text, which name the invoice) and its recipient; nothing else is told.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace qir::outside {

// A header value: `text` without control bytes (CR, LF, ...) and the blanks around it.
std::string header_value(std::string_view text);

// The e-mail of the request `request` (L-DADOS-EMAIL) as an RFC 5322 message with CR LF
// line ends, dated `date` (already an RFC 5322 date).
std::string mail_message(std::string_view request, std::string_view date);
// The non-blank recipients of the request, trimmed and without control bytes.
std::vector<std::string> mail_recipients(std::string_view request);

// AUXMAIL.
void send_mail(Program& program);
// AUXSMS.
void send_sms(Program& program);

// The SMS record of the request: phone, LK-EMPRESA, sender, text.
std::string sms_record(const CommonArea& common);

}  // namespace qir::outside
