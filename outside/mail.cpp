/*
 * Builds and delivers the messages of the AUXMAIL and AUXSMS windows from the common area.
 * send_mail reads L-DADOS-EMAIL and cleans every header value with header_value. It then assembles
 * an RFC 5322 message in mail_message and hands it either to through_sendmail or to the mail
 * spool. send_sms writes the fixed-width record of sms_record to the SMS spool. Both name the
 * message on the console when it cannot leave, and neither returns a result.
 */
#include "outside/mail.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/command.h"
#include "outside/spool.h"
#include "outside/store.h"

namespace qir::outside {
namespace {

using CA = CommonArea;
constexpr std::array<FieldDesc, 4> kDestinos{CA::kDeDestino1, CA::kDeDestino2, CA::kDeDestino3, CA::kDeDestino4};

// Bytes from 0x80 up are kept, so Windows-1252 letters survive, while tab, CR and LF are dropped.
bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// An encoded word (RFC 2047) for a value with bytes beyond ASCII; the value as it is
// otherwise.
std::string encoded(const std::string& value) {
  if (std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return value;
  // In Q encoding, a blank becomes '_', and bytes from 0x80 up, '=', '?' and '_' become =XX, so
  // "CAFÉ SÃO" gives CAF=C9_S=C3O.
  std::string out = "=?windows-1252?Q?";
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') out += '_';
    else if (u >= 0x80 || c == '=' || c == '?' || c == '_') out += fmt::format("={:02X}", u);
    else out += c;
  }
  return out + "?=";
}

// "Mon, 02 Mar 2026 08:00:00 -0000": local time of an unknown zone.
std::string mail_date(const platform::ClockReading& r) {
  static constexpr std::array<const char*, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Weekday 1 maps to Mon and 7 (or 0) to Sun; month 1 maps to Jan and 12 to Dec.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} -0000", kDays[(r.weekday + 6) % 7], r.day,
                     kMonths[(r.month + 11) % 12], r.year, r.hour, r.minute, r.second);
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  // {"a", "b"} gives "a, b"; an empty list gives an empty string.
  for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Sends `message` through the sendmail program; false, with the reason, when it failed.
// Once the program stops, sendmail is not started any more, and one under way gets the
// grace of a post under way: a message that the stop kept back is said to the runtime,
// so that the job that asked for it still owes it.
bool through_sendmail(Program& program, const std::string& sender, const std::vector<std::string>& to,
                      const std::string& message, std::string* why) {
  // The -f argument needs a sender, so an empty sender means sendmail is not started.
  if (sender.empty()) {
    *why = "sem remetente (NOTICE-SENDER)";
    return false;
  }
  // Each recipient is its own argument after "--", so one starting with '-' is not read as an
  // option, and no shell expands it.
  std::vector<std::string> argv{program.settings.sendmail, "-i", "-f", sender, "--"};
  argv.insert(argv.end(), to.begin(), to.end());
  forms::Runtime& runtime = program.runtime;
  // runtime.busy and runtime.interrupted are passed in, the second letting the run notice a
  // program stop.
  const platform::ProgramRun ran = platform::run_program(
      argv, program.paths.root(), message, program.settings.command_timeout, [&runtime] { runtime.busy(); }, why,
      [&runtime] { return runtime.interrupted(); }, platform::CommandRunner::kPostGrace);
  switch (ran.outcome) {
    case platform::ProgramRun::kNotStarted:
      *why = fmt::format("{} não iniciado: {}", program.settings.sendmail, *why);
      return false;
    case platform::ProgramRun::kTimedOut:
      *why = fmt::format("{} interrompido após {} segundos", program.settings.sendmail, program.settings.command_timeout);
      return false;
    case platform::ProgramRun::kStopped:
      runtime.keep_back();
      *why = fmt::format("{} interrompido na parada do programa", program.settings.sendmail);
      return false;
    case platform::ProgramRun::kExited:
      if (ran.exit_code == 0) return true;
      *why = fmt::format("{} terminou com o código {}", program.settings.sendmail, ran.exit_code);
      return false;
  }
  // Reached only for an outcome outside the four handled above.
  return false;
}

// The spool name of a message sent now: date and time, YYYYMMDDHHMMSScc.
std::string spool_stem(Program& program) {
  const auto now = program.clock.read();
  // When the clock cannot be read, a fixed name of zeros is used.
  return now ? now->yyyymmdd() + now->hhmmsscc() : std::string("00000000000000");
}

}  // namespace

std::string header_value(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!is_control(c)) out += c;
  // Control bytes are removed anywhere, not only at the ends, so "A\r\nBcc: x" becomes "ABcc: x"
  // on one line. Only blanks are then trimmed, and an all-blank value gives an empty string.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> mail_recipients(std::string_view request) {
  std::vector<std::string> to;
  // Blank fields are skipped, so with only DE-DESTINO-1 and -3 filled, the list has two entries,
  // in field order.
  for (FieldDesc f : kDestinos)
    if (std::string r = header_value(f.in(request)); !r.empty()) to.push_back(std::move(r));
  return to;
}

std::string mail_message(std::string_view request, std::string_view date) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  // From is left out when the sender is blank; To and Subject are always written.
  if (const std::string from = header_value(CA::kDeRemetente.in(request)); !from.empty()) line("From: " + from);
  line("To: " + joined(mail_recipients(request)));
  line("Subject: " + encoded(header_value(CA::kDeAssunto.in(request))));
  line(fmt::format("Date: {}", date));
  line("MIME-Version: 1.0");
  line("Content-Type: text/plain; charset=windows-1252");
  line("Content-Transfer-Encoding: 8bit");
  line("");
  // A blank text still adds an empty line, so the body always has two lines.
  for (FieldDesc f : {CA::kDeTexto1, CA::kDeTexto2}) line(header_value(f.in(request)));
  return out;
}

void send_mail(Program& program) {
  const std::string_view request = program.common.l_dados_email.view();
  const std::string subject = header_value(CA::kDeAssunto.in(request));
  const std::vector<std::string> to = mail_recipients(request);
  // With no recipient, the message is never built.
  if (to.empty()) {
    say(program, "AUXMAIL: e-mail \"{}\" não enviado: sem destinatário", subject);
    return;
  }
  const auto now = program.clock.read();
  // A fixed date is used when the clock cannot be read.
  const std::string message = mail_message(request, now ? mail_date(*now) : "Thu, 01 Jan 1970 00:00:00 -0000");
  std::string why;
  // Any mail setting other than "sendmail" spools the message.
  const bool sent = program.settings.mail == "sendmail"
                        ? through_sendmail(program, header_value(CA::kDeRemetente.in(request)), to, message, &why)
                        : spool(program.paths, program.settings.mail_spool, spool_stem(program), ".eml", message, &why);
  if (!sent) say(program, "AUXMAIL: e-mail \"{}\" para {} não enviado: {}", subject, joined(to), cp1252(why));
}

// Fields are concatenated at their stored widths, untrimmed and without a line end.
std::string sms_record(const CommonArea& common) {
  std::string record;
  record += common.de(CA::kDeDestino1);
  record += common.lk(CA::kLkEmpresa);
  record += common.de(CA::kDeRemetente);
  record += common.lk(CA::kLkTextoLog);
  return record;
}

void send_sms(Program& program) {
  // The trimmed values serve only the checks and console lines; the record takes the fields as
  // stored.
  const std::string phone = header_value(std::as_const(program.common).de(CA::kDeDestino1));
  const std::string text = header_value(std::as_const(program.common).lk(CA::kLkTextoLog));
  std::string why;
  if (phone.empty()) {
    say(program, "AUXSMS: SMS \"{}\" não enviado: sem telefone", text);
    return;
  }
  if (!spool(program.paths, program.settings.sms_spool, spool_stem(program), ".sms", sms_record(program.common), &why))
    say(program, "AUXSMS: SMS \"{}\" para o telefone {} não enviado: {}", text, phone, cp1252(why));
}

}  // namespace qir::outside
