// The e-mail and SMS stand-ins: the message they make, the spools, sendmail.
#include "outside/mail.h"

#include <gtest/gtest.h>

#include <utility>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "common/testing.h"
#include "common/text.h"

namespace qir::outside {
namespace {

using CA = CommonArea;
using qir::testing::file_names;
using qir::testing::read_file;
using qir::testing::write_file;

// Fixture in the Tornavi edition; request fills the L-DADOS-EMAIL fields through the common area.
class MailTest : public qir::testing::ProgramTest {
 protected:
  MailTest() : ProgramTest(Edition::kTornavi) {}

  // Blanks the other destinations and both texts, so a previous request leaves nothing behind.
  void request(std::string_view to, std::string_view subject, std::string_view from = "loja@example.com") {
    put_padded(common.de(CA::kDeFlag), "S");
    put_padded(common.de(CA::kDeDestino1), to);
    for (FieldDesc f : {CA::kDeDestino2, CA::kDeDestino3, CA::kDeDestino4, CA::kDeTexto1, CA::kDeTexto2})
      put_padded(common.de(f), "");
    put_padded(common.de(CA::kDeRemetente), from);
    put_padded(common.de(CA::kDeAssunto), subject);
  }
  // Gives the host folder that a Windows path maps to.
  std::filesystem::path spool(std::string_view windows_folder) const { return host(windows_folder); }
};

TEST_F(MailTest, TheMessageTakesTheTrimmedFieldsAndWindows1252) {
  request("ti@example.com", "ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO");
  // Leading blanks are trimmed and the empty DE-DESTINO-2 is skipped, so To has two addresses.
  put_padded(common.de(CA::kDeDestino3), "  outro@example.com");
  put_padded(common.de(CA::kDeTexto1), "linha um");
  // DE-TEXTO-2 is blank, hence the last empty line.
  EXPECT_EQ(mail_message(common.l_dados_email.view(), "Mon, 02 Mar 2026 08:00:00 -0000"),
            "From: loja@example.com\r\n"
            "To: ti@example.com, outro@example.com\r\n"
            "Subject: ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO\r\n"
            "Date: Mon, 02 Mar 2026 08:00:00 -0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=windows-1252\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "\r\n"
            "linha um\r\n"
            "\r\n");
  // É and Ã are bytes beyond ASCII, so the subject becomes an encoded word.
  request("ti@example.com", cp1252("NF 1 - CAFÉ SÃO JOÃO"));
  const std::string m = mail_message(common.l_dados_email.view(), "x");
  EXPECT_NE(m.find("Subject: =?windows-1252?Q?NF_1_-_CAF=C9_S=C3O_JO=C3O?=\r\n"), std::string::npos) << m;
}

TEST_F(MailTest, AStoreNameWithLineBreaksGivesOneSubjectLineAndNoOtherHeader) {
  // CR, LF and tab are control bytes and vanish, leaving the would-be Bcc line inside the subject.
  request("ti@example.com", "ERRO NA VALIDACAO DA NF 000000101 - A\r\nBcc: x@evil.example\r\n\tY");
  send_mail(program);
  const auto names = file_names(spool(places::kMailSpool));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with(".eml")) << names[0];
  const std::string eml = read_file(spool(places::kMailSpool) / names[0]);
  EXPECT_NE(eml.find("Subject: ERRO NA VALIDACAO DA NF 000000101 - ABcc: x@evil.exampleY\r\n"), std::string::npos) << eml;
  EXPECT_EQ(eml.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(eml.find('\t'), std::string::npos);
  const std::string headers = eml.substr(0, eml.find("\r\n\r\n"));
  // The header lines are From, To, Subject, Date, MIME-Version, Content-Type and
  // Content-Transfer-Encoding.
  EXPECT_EQ(std::count(headers.begin(), headers.end(), '\n'), 6);  // seven header lines
}

TEST_F(MailTest, EachMessageIsOneSpoolFileAndTheSmsOneRecord) {
  request("ti@example.com", "ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO");
  send_mail(program);
  send_mail(program);  // the same clock reading: a second name, nothing overwritten
  // The repeated stem gets "-2"; it lists first since '-' sorts before '.'.
  EXPECT_EQ(file_names(spool(places::kMailSpool)),
            (std::vector<std::string>{"2026030208000000-2.eml", "2026030208000000.eml"}));

  put_padded(common.de(CA::kDeFlag), "S");
  // DE-DESTINO-1 is the phone; the record takes phone, LK-EMPRESA, sender and text, in that order.
  put_padded(common.de(CA::kDeDestino1), "011987654");
  put_padded(common.de(CA::kDeRemetente), "LOJA CENTRO");
  put_padded(common.lk(CA::kLkEmpresa), "000012");
  put_padded(common.lk(CA::kLkTextoLog), "ERRO NA VALIDACAO DA NF 000000101");
  send_sms(program);
  const auto names = file_names(spool(places::kSmsSpool));
  ASSERT_EQ(names, std::vector<std::string>{"2026030208000000.sms"});
  const std::string record = read_file(spool(places::kSmsSpool) / names[0]);
  // 50 + 6 + 50 + 210 = 316 characters, each field padded, with no line end.
  EXPECT_EQ(record, padded("011987654", 50) + "000012" + padded("LOJA CENTRO", 50) +
                        padded("ERRO NA VALIDACAO DA NF 000000101", 210));
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(MailTest, AnUndeliveredMessageIsNamedOnTheConsole) {
  // No recipient and then no phone give two console lines, and nothing is spooled.
  request("", "ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO");
  send_mail(program);
  put_padded(common.de(CA::kDeDestino1), "");
  put_padded(common.lk(CA::kLkTextoLog), "ERRO NA VALIDACAO DA NF 000000101");
  send_sms(program);
  // A spool that cannot be written: a file where its folder should be.
  write_file(host("C:\\VornelInformatica\\Spool"), "not a folder");
  // Now with a recipient and a phone, both messages reach the spool and fail there.
  request("ti@example.com", "ERRO NA VALIDACAO DA NF 000000102 - LOJA CENTRO");
  send_mail(program);
  put_padded(common.de(CA::kDeDestino1), "011987654");
  put_padded(common.lk(CA::kLkTextoLog), "ERRO NA VALIDACAO DA NF 000000102");
  send_sms(program);
  // One line per undelivered message, in call order.
  ASSERT_EQ(front.console_lines.size(), 4u);
  EXPECT_EQ(front.console_lines[0],
            cp1252("AUXMAIL: e-mail \"ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO\" não enviado: sem destinatário"));
  EXPECT_EQ(front.console_lines[1], cp1252("AUXSMS: SMS \"ERRO NA VALIDACAO DA NF 000000101\" não enviado: sem telefone"));
  // starts_with is used because the filesystem's own reason follows the folder name.
  EXPECT_TRUE(front.console_lines[2].starts_with(
      cp1252("AUXMAIL: e-mail \"ERRO NA VALIDACAO DA NF 000000102 - LOJA CENTRO\" para ti@example.com não enviado: "
             "pasta C:\\VornelInformatica\\Spool\\Mail: ")))
      << front.console_lines[2];
  EXPECT_TRUE(front.console_lines[3].starts_with(
      cp1252("AUXSMS: SMS \"ERRO NA VALIDACAO DA NF 000000102\" para o telefone 011987654 não enviado: ")))
      << front.console_lines[3];
}

// A sendmail stand-in: a script that keeps its arguments and its standard input.
class SendmailTest : public MailTest {
 protected:
  // sendmail is a script in the scratch folder; a two-second timeout keeps the hanging case short.
  SendmailTest() {
    settings.mail = "sendmail";
    settings.sendmail = (scratch / "sendmail").string();
    settings.command_timeout = 2;
  }
  // Made executable (0700) so run_program can start it.
  void script(std::string_view body) {
    write_file(settings.sendmail, fmt::format("#!/bin/sh\n{}\n", body));
    ::chmod(settings.sendmail.c_str(), 0700);
  }
  std::filesystem::path args_file() const { return scratch / "args"; }
  std::filesystem::path input_file() const { return scratch / "input"; }
};

TEST_F(SendmailTest, TheRecipientsAreArgumentsAndTheMessageIsTheInput) {
  // The script writes each argument on its own line and copies its standard input.
  script(fmt::format("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{}'; cat > '{}'", args_file().string(),
                     input_file().string()));
  // One recipient looks like an option and one holds shell syntax; both must arrive verbatim as
  // arguments.
  request("-oQ/tmp/x@example.com", "ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO");
  put_padded(common.de(CA::kDeDestino2), "$(id)@example.com");
  send_mail(program);
  // No console line means sendmail exited 0 after taking the message.
  EXPECT_TRUE(front.console_lines.empty()) << front.console_lines[0];
  // The fixed options, the sender and "--" come first, then the recipients in field order.
  EXPECT_EQ(read_file(args_file()), "-i\n-f\nloja@example.com\n--\n-oQ/tmp/x@example.com\n$(id)@example.com\n");
  const std::string input = read_file(input_file());
  EXPECT_TRUE(input.starts_with("From: loja@example.com\r\nTo: -oQ/tmp/x@example.com, $(id)@example.com\r\n")) << input;
  // Delivered through sendmail, so no spool folder is made.
  EXPECT_FALSE(std::filesystem::exists(host(places::kMailSpool)));
}

TEST_F(SendmailTest, AFailingOrHangingSendmailIsNamedAndTheCallReturns) {
  struct Case {
    const char* body;
    const char* reason;
  };
  // The cases are exit code 75, a run outlasting the timeout, and a quick exit 0 that ignores the
  // input.
  const Case cases[] = {
      {"cat > /dev/null; exit 75", "terminou com o código 75"},
      {"exec sleep 30", "interrompido após 2 segundos"},
      {"exit 0", nullptr},  // leaves without reading its input: no harm done
  };
  for (const Case& c : cases) {
    front.console_lines.clear();
    script(c.body);
    // The same request each round, so only the script differs.
    request("ti@example.com", "ERRO NA VALIDACAO DA NF 000000101 - LOJA CENTRO");
    send_mail(program);
    if (!c.reason) {
      EXPECT_TRUE(front.console_lines.empty()) << c.body;
      continue;
    }
    ASSERT_EQ(front.console_lines.size(), 1u) << c.body;
    EXPECT_NE(front.console_lines[0].find(cp1252(c.reason)), std::string::npos) << front.console_lines[0];
    EXPECT_NE(front.console_lines[0].find("ERRO NA VALIDACAO DA NF 000000101"), std::string::npos);
  }
  // A missing program cannot be started at all.
  settings.sendmail = (scratch / "missing").string();
  send_mail(program);
  EXPECT_NE(front.console_lines.back().find(cp1252("não iniciado")), std::string::npos) << front.console_lines.back();
}

}  // namespace
}  // namespace qir::outside
