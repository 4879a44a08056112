// The transfers job's issue and notice steps with our stand-ins for the outside libraries
// (outside/): the test authority, the document spool, the e-mail and SMS spools.
#include <gtest/gtest.h>

#include <utility>

#include <fmt/format.h>

#include "common/outside_windows.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/testing.h"
#include "outside/einvoice.h"
#include "outside/mail.h"
#include "transfers/invoice_issue.h"
#include "transfers/notices.h"
#include "platform/records/test_support.h"
#include "tests/e2e_support.h"
#include "transfers/testing.h"

namespace qir {
namespace {

namespace nfs = layouts::notafis;
using layouts::testing::make_store_file;
using qir::testing::file_names;
using qir::testing::read_file;
using transfers::InvoiceTable;
using transfers::kTnfChave;

// Builds a NOTAFIS header for invoice `number`: the key is "201", the number in nine digits, then
// "1  00C000012", so header(2) is keyed "201000000002" + "1  00C000012". The date is 20260302 and
// every other field keeps the layout's initial value.
std::string header(int number) {
  std::string h = nfs::layout().initial;
  nfs::kNfsChave.put(h, fmt::format("201{:09}1  00C000012", number));
  nfs::kNfsData.put(h, "20260302");
  return h;
}

// What a window saw of the common area when it was opened.
struct Seen {
  std::string window, chave, link_after, usuario;
};

// The fixture turns on the fake authority, which refuses invoice 000000002. It starts in the TESTE
// environment and holds three invoices with matching NOTAFIS headers and an empty NOTAITE.
class TransferIssueTest : public transfers::testing::TransfersTest {
 protected:
  TransferIssueTest() {
    settings.einvoice = "fake";
    settings.einvoice_fake_refuse = {"000000002"};
    settings.notice_sender = "monitor@loja.example";
    // Each list is one e-mail address then two SMS numbers, split on ';'. The tests show that only
    // the _test list is used under TESTE and only the _prod list under OFICIAL.
    settings.notice_recipients_prod = "prod@example.com;111111111;222222222";
    settings.notice_recipients_test = "teste@example.com;333333333;444444444";
    common.w_ambiente = "TESTE";
    // The stand-ins, each opening recorded first.
    const std::pair<const outside_window::Name*, void (*)(Program&)> libraries[] = {
        {&outside_window::kNfeEmitir, outside::issue_invoice},
        {&outside_window::kNfeDanfe, outside::print_document},
        {&outside_window::kAuxMail, outside::send_mail},
        {&outside_window::kAuxSms, outside::send_sms}};
    for (auto [name, window] : libraries)
      runtime.register_library_window(std::string(name->window), std::string(name->module_file), [this, name, window] {
        seen.push_back({std::string(name->window), std::string(std::as_const(common).lk(CommonArea::kLkChaveNfe)),
                        std::string(FieldDesc{186, 81}.in(common.l_link.view())),
                        std::string(std::as_const(common).le(CommonArea::kLeUsuario))});
        window(program);
      });
    // The company name goes into the notice subjects and SMS text as "LOJA CENTRO".
    par = layouts::paramet::layout().initial;
    layouts::paramet::kParNomeemp.put(par, "LOJA CENTRO");
    layouts::paramet::kParCodiemp.put(par, "012");
    // Rows 1 to 3 get numbers 000000001 to 000000003, customer 000012 and series 1. These match
    // header(1) to header(3) below.
    for (int k = 1; k <= 3; ++k) {
      put_padded(invoices.at(k, transfers::kTnfNumero), fmt::format("{:09}", k));
      put_padded(invoices.at(k, transfers::kTnfCliente), "000012");
      put_padded(invoices.at(k, transfers::kTnfSerie), "1");
    }
    make_store_file(paths, nfs::layout(), {header(1), header(2), header(3)});
    make_store_file(paths, layouts::notaite::layout());
  }

  // ISSUE-NFE, then SEND-NOTICES, in a window on the transfers frame.
  void run() {
    // NOTAFIS is opened for update once. The issue step and then the notice step run on it inside
    // one scripted window, and the file is closed after both.
    in_window([this](transfers::testing::ScriptedJob& w) {
      transfers::StoreFile notafis(paths, nfs::layout());
      ASSERT_TRUE(notafis.open(records::OpenMode::kUpdate).ok());
      transfers::issue_invoices(w, notafis, invoices);
      transfers::send_notices(w, invoices, par);
      notafis.close();
    });
  }

  std::vector<std::string> windows() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.window);
    return out;
  }
  // A folder that was never created counts as empty. Under OFICIAL, for example, no DANFE spool
  // appears at all.
  std::vector<std::string> spooled(std::string_view folder) const {
    return std::filesystem::exists(host(folder)) ? file_names(host(folder)) : std::vector<std::string>{};
  }

  InvoiceTable invoices;
  std::string par;
  std::vector<Seen> seen;
};

// Issuing opens NFE-EMITIR for each invoice, and NFE-DANFE only for the ones authorised (1 and 3).
// The refused invoice 2 then gets one AUXMAIL and one AUXSMS for each of its two numbers.
TEST_F(TransferIssueTest, TheTestAuthorityIssuesOneAndThreeAndTheRefusedTwoGetsItsNotices) {
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE", "NFE-EMITIR", "NFE-EMITIR", "NFE-DANFE",
                                                 "AUXMAIL", "AUXSMS", "AUXSMS"}));
  // The first five openings are the issue windows. This table maps each opening to its invoice:
  // emit 1, print 1, emit 2, emit 3, print 3.
  const int invoice_of[] = {1, 1, 2, 3, 3};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].chave, nfs::kNfsChave.in(header(invoice_of[i])));
    EXPECT_EQ(seen[i].link_after, std::string(81, ' '));
    EXPECT_EQ(seen[i].usuario, "MONITOR" + std::string(33, ' '));
  }
  // The notice windows see a blank user item, unlike the issue windows, which see "MONITOR" padded
  // to 40.
  EXPECT_EQ(seen[5].usuario, std::string(40, ' '));
  EXPECT_EQ(std::as_const(invoices).at(1, kTnfChave), outside::fake_access_key(header(1)));
  EXPECT_EQ(std::as_const(invoices).at(2, kTnfChave), std::string(44, ' '));
  EXPECT_EQ(std::as_const(invoices).at(3, kTnfChave), outside::fake_access_key(header(3)));
  EXPECT_EQ(spooled(places::kDanfeSpool), (std::vector<std::string>{"000000001-1.txt", "000000003-1.txt"}));

  const auto mails = spooled(places::kMailSpool);
  ASSERT_EQ(mails.size(), 1u);
  const std::string eml = read_file(host(places::kMailSpool) / mails[0]);
  EXPECT_NE(eml.find("From: monitor@loja.example\r\nTo: teste@example.com\r\n"
                     "Subject: ERRO NA VALIDACAO DA NF 000000002 - LOJA CENTRO\r\n"),
            std::string::npos)
      << eml;
  const auto sms = spooled(places::kSmsSpool);
  ASSERT_EQ(sms.size(), 2u);
  std::vector<std::string> records;
  for (const auto& name : sms) records.push_back(read_file(host(places::kSmsSpool) / name));
  // The SMS spool file names carry no order the test relies on, so the records are sorted before
  // they are compared.
  std::sort(records.begin(), records.end());
  // Each SMS record is the number padded to 50, the customer, the company name padded to 50 and
  // the message padded to 210: 316 bytes in all.
  EXPECT_EQ(records[0], padded("333333333", 50) + "000012" + padded("LOJA CENTRO", 50) +
                            padded("ERRO NA VALIDACAO DA NF 000000002", 210));
  EXPECT_EQ(records[1].substr(0, 50), padded("444444444", 50));
  EXPECT_EQ(front.status_lines.back(), "Fim do processo ...");
}

TEST_F(TransferIssueTest, OutsideTheTestEnvironmentTheTestAuthorityAuthorisesNothing) {
  // Under OFICIAL the fake authority authorises nothing. All three invoices are refused, so there
  // is no DANFE and there are three e-mails and six SMS, sent to the prod recipients.
  common.w_ambiente = "OFICIAL";
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-EMITIR", "NFE-EMITIR", "AUXMAIL", "AUXSMS",
                                                 "AUXSMS", "AUXMAIL", "AUXSMS", "AUXSMS", "AUXMAIL", "AUXSMS",
                                                 "AUXSMS"}));
  EXPECT_TRUE(spooled(places::kDanfeSpool).empty());
  EXPECT_EQ(spooled(places::kMailSpool).size(), 3u);
  EXPECT_EQ(spooled(places::kSmsSpool).size(), 6u);
  const std::string eml = read_file(host(places::kMailSpool) / spooled(places::kMailSpool)[0]);
  EXPECT_NE(eml.find("To: prod@example.com\r\n"), std::string::npos) << eml;
}

TEST_F(TransferIssueTest, AnUnwritableMailSpoolLosesNoSmsAndTheRunEnds) {
  settings.einvoice_fake_refuse = {"000000001", "000000003"};
  // A plain file sits where the mail spool folder should be, so both e-mails fail. The four SMS
  // for invoices 1 and 3 must still be spooled, and the run still ends.
  qir::testing::write_file(host(places::kMailSpool), "a file where the folder should be");
  run();
  EXPECT_EQ(spooled(places::kSmsSpool).size(), 4u);
  std::vector<std::string> missed;
  for (const std::string& line : front.console_lines)
    if (line.starts_with("AUXMAIL:")) missed.push_back(line.substr(0, 59));
  EXPECT_EQ(missed, (std::vector<std::string>{"AUXMAIL: e-mail \"ERRO NA VALIDACAO DA NF 000000001 - LOJA C",
                                              "AUXMAIL: e-mail \"ERRO NA VALIDACAO DA NF 000000003 - LOJA C"}));
  EXPECT_EQ(front.status_lines.back(), "Fim do processo ...");
}

// Invoice 4's header is written through the same open NOTAFIS handle just before issuing. The
// library must still find it and give invoice 4 a key and a DANFE.
TEST_F(TransferIssueTest, AHeaderTheJobHasJustWrittenReachesTheLibrary) {
  put_padded(invoices.at(4, transfers::kTnfNumero), "000000004");
  put_padded(invoices.at(4, transfers::kTnfCliente), "000012");
  put_padded(invoices.at(4, transfers::kTnfSerie), "1");
  in_window([this](transfers::testing::ScriptedJob& w) {
    transfers::StoreFile notafis(paths, nfs::layout());
    ASSERT_TRUE(notafis.open(records::OpenMode::kUpdate).ok());
    ASSERT_TRUE(notafis->write(header(4)).ok());  // still in the job's group of changes
    transfers::issue_invoices(w, notafis, invoices);
    notafis.close();
  });
  EXPECT_EQ(std::as_const(invoices).at(4, kTnfChave), outside::fake_access_key(header(4)));
  EXPECT_EQ(spooled(places::kDanfeSpool),
            (std::vector<std::string>{"000000001-1.txt", "000000003-1.txt", "000000004-1.txt"}));
}

TEST_F(TransferIssueTest, AHeaderHeldByTheStoreSystemIsWaitedForUnderTheLockPanelThenIssued) {
  // A vnl child locks header 1's key for 2 seconds and prints "locked" once it holds the lock. The
  // issue step has to wait out that lock.
  records::testing::Child holder(
      {e2e::bin("vnl").string(), "lock", host(nfs::layout().path).string(), std::string(nfs::kNfsChave.in(header(1))),
       "--seconds", "2"});
  ASSERT_EQ(holder.line(), "locked");
  bool shown = false;
  // Runs at each flush point and notes whether the scripted window's lock panel (frm_bloq) was
  // visible while the run waited.
  runtime.set_flush_point([&] {
    auto* w = static_cast<transfers::testing::ScriptedJob*>(runtime.window("SCRIPTED"));
    if (w && w->is_open() && w->frm_bloq.visible()) shown = true;
  });
  run();
  // An exit code of 0 means the holder kept the lock for its full time, so the wait really
  // happened before invoice 1 was emitted first.
  EXPECT_EQ(holder.wait(), 0);  // the lock was held until its time was up
  EXPECT_TRUE(shown);
  EXPECT_EQ(std::as_const(invoices).at(1, kTnfChave), outside::fake_access_key(header(1)));
  EXPECT_EQ(windows().at(0), "NFE-EMITIR");
  EXPECT_EQ(windows().at(1), "NFE-DANFE");
}

}  // namespace
}  // namespace qir
