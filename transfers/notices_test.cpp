// SEND-NOTICES with recording library windows: one e-mail and two SMS per invoice
// without an access key, the requests they see, the recipients by environment.
#include "transfers/notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <fmt/format.h>

#include "common/outside_windows.h"
#include "layouts/paramet.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

using CA = CommonArea;

struct Request {
  std::string window;
  std::string dados;  // L-DADOS-EMAIL
  std::string link;   // L-LINK
};

class NoticesTest : public testing::TransfersTest {
 protected:
  NoticesTest() {
    settings.notice_sender = "monitor@loja.example";
    settings.notice_recipients_prod = "prod@example.com;111111111;222222222";
    settings.notice_recipients_test = "teste@example.com;333333333;444444444";
    for (const auto* name : {&outside_window::kAuxMail, &outside_window::kAuxSms})
      runtime.register_library_window(std::string(name->window), std::string(name->module_file), [this, name] {
        requests.push_back({std::string(name->window), common.l_dados_email.str(), common.l_link.str()});
        if (name == &outside_window::kAuxMail && on_mail) on_mail();
      });
    par = layouts::paramet::layout().initial;
    layouts::paramet::kParNomeemp.put(par, "LOJA CENTRO");
    layouts::paramet::kParCodiemp.put(par, "012");
  }

  // Invoices 101, 102, ... of the table; those of `unauthorised` (1-based) without a key.
  void invoices_of(std::size_t count, std::vector<std::size_t> unauthorised) {
    for (std::size_t k = 1; k <= count; ++k) {
      put_padded(invoices.at(k, kTnfNumero), fmt::format("{:09}", 100 + k));
      put_padded(invoices.at(k, kTnfCliente), "000012");
      put_padded(invoices.at(k, kTnfSerie), "1");
      if (std::find(unauthorised.begin(), unauthorised.end(), k) == unauthorised.end())
        put_padded(invoices.at(k, kTnfChave), std::string(44, '9'));
    }
  }

  void run() {
    in_window([this](testing::ScriptedJob& w) {
      send_notices(w, invoices, par, [this](std::size_t k) { sent.push_back({k, requests.size()}); });
    });
  }

  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const Request& r : requests)
      out.push_back(r.window + " " + std::string(forms::trim_right(CA::kDeDestino1.in(r.dados))) + " " +
                    std::string(FieldDesc{25, 9}.in(r.window == "AUXMAIL" ? CA::kDeAssunto.in(r.dados)
                                                                          : CA::kLkTextoLog.in(r.link))));
    return out;
  }

  InvoiceTable invoices;
  std::string par;
  std::vector<Request> requests;
  std::function<void()> on_mail;  // what happens while an e-mail is sent, after its request
  // The entries whose notices went out, as told, with the requests made by then.
  std::vector<std::pair<std::size_t, std::size_t>> sent;
};

TEST_F(NoticesTest, EachInvoiceWithoutKeyGetsAMailThenAnSmsToEachPhone) {
  invoices_of(5, {2, 5});
  common.w_ambiente = "OFICIAL";
  put_padded(common.l_dados_email.span(), std::string(596, 'x'));  // what an earlier request left there
  run();
  EXPECT_EQ(sequence(), (std::vector<std::string>{
                            "AUXMAIL prod@example.com 000000102", "AUXSMS 111111111 000000102",
                            "AUXSMS 222222222 000000102", "AUXMAIL prod@example.com 000000105",
                            "AUXSMS 111111111 000000105", "AUXSMS 222222222 000000105"}));
  EXPECT_EQ(front.status_lines.back(), "Fim do processo ...");
  // Each told once its three requests went out.
  EXPECT_EQ(sent, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 3}, {5, 6}}));
  // The requests of invoice 102 as the windows saw them.
  const Request& mail = requests[0];
  EXPECT_EQ(CA::kDeFlag.in(mail.dados), "S");
  EXPECT_EQ(CA::kDeDestino1.in(mail.dados), padded("prod@example.com", 50));
  for (FieldDesc f : {CA::kDeDestino2, CA::kDeDestino3, CA::kDeDestino4, CA::kDeTexto1, CA::kDeTexto2})
    EXPECT_EQ(f.in(mail.dados), std::string(f.len, ' '));
  EXPECT_EQ(CA::kDeRemetente.in(mail.dados), padded("monitor@loja.example", 50));
  EXPECT_EQ(CA::kDeAssunto.in(mail.dados),
            "ERRO NA VALIDACAO DA NF 000000102 - LOJA CENTRO         " + std::string(44, ' '));
  EXPECT_EQ(mail.dados.substr(591), "xxxxx");  // bytes 592-596: no window sets them
  const Request& sms = requests[1];
  EXPECT_EQ(CA::kDeFlag.in(sms.dados), "S");
  EXPECT_EQ(CA::kDeDestino1.in(sms.dados), padded("111111111", 50));
  EXPECT_EQ(CA::kDeRemetente.in(sms.dados), "LOJA CENTRO         " + std::string(30, ' '));
  EXPECT_EQ(CA::kDeAssunto.in(sms.dados), std::string(100, ' '));
  EXPECT_EQ(CA::kLkEmpresa.in(sms.link), "000012");
  EXPECT_EQ(CA::kLkTextoLog.in(sms.link), "ERRO NA VALIDACAO DA NF 000000102" + std::string(177, ' '));
}

TEST_F(NoticesTest, OnlyTheExactTestEnvironmentTakesTheTestRecipients) {
  invoices_of(1, {1});
  struct Case {
    const char* ambiente;
    const char* address;
  };
  for (const Case& c : {Case{"TESTE", "teste@example.com"}, Case{"OFICIAL", "prod@example.com"},
                        Case{"", "prod@example.com"}, Case{"teste", "prod@example.com"},
                        Case{" TESTE", "prod@example.com"}}) {
    requests.clear();
    common.w_ambiente = c.ambiente;
    run();
    ASSERT_EQ(requests.size(), 3u) << c.ambiente;
    EXPECT_EQ(forms::trim_right(CA::kDeDestino1.in(std::string_view(requests[0].dados))), c.address) << c.ambiente;
  }
}

TEST_F(NoticesTest, NothingIsSentWhenEveryInvoiceHasItsKeyOrThereIsNone) {
  invoices_of(3, {});
  run();
  invoices = InvoiceTable();
  run();
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(front.status_lines, (std::vector<std::string>{"Fim do processo ...", "Fim do processo ..."}));
}


// A stop while invoice 102's e-mail is sent: no later invoice's notices begin. An e-mail
// that went gets its SMS and its invoice is told as sent; one that the stop kept back
// gets neither, and its invoice still owes its notices.
struct StopCase {
  const char* name;
  bool kept_back;
  std::vector<std::string> sequence;
  std::vector<std::pair<std::size_t, std::size_t>> sent;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class NoticesAtAStop : public NoticesTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(NoticesAtAStop, NoFurtherInvoiceBeginsAndAMailKeptBackLeavesItsInvoiceOwing) {
  const StopCase& c = GetParam();
  invoices_of(5, {2, 5});
  common.w_ambiente = "OFICIAL";
  on_mail = [&] {
    runtime.interrupt();
    if (c.kept_back) runtime.keep_back();
  };
  run();
  EXPECT_EQ(sequence(), c.sequence);
  EXPECT_EQ(sent, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Mails, NoticesAtAStop,
    ::testing::Values(StopCase{"MailWent",
                               false,
                               {"AUXMAIL prod@example.com 000000102", "AUXSMS 111111111 000000102",
                                "AUXSMS 222222222 000000102"},
                               {{2, 3}}},
                      StopCase{"MailKeptBack", true, {"AUXMAIL prod@example.com 000000102"}, {}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qir::transfers
